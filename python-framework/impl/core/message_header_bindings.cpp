/*
 * Exposes MessageHeader to Python as a record that can be constructed with no arguments and
 * printed.
 */
#include <boost/python.hpp>

#include <ryn/core/messaging/message_header.h>

#include "core/core_exports.h"
#include "core/owner_reference.h"
#include "core/stream_text.h"

namespace ryn::python_framework {

void export_message_header() {
    namespace bp = boost::python;
    using ryn::core::messaging::MessageHeader;
    // Reading sender_uid gives an object that refers into this header and keeps it alive;
    // assigning to it stores a copy.
    bp::class_<MessageHeader>("MessageHeader", "Common header for messages.", bp::init<>())
        .add_property("sender_uid", field_reference_getter(&MessageHeader::sender_uid_),
                      bp::make_setter(&MessageHeader::sender_uid_),
                      "UID of the object that sent the message.")
        .def_readwrite("send_time", &MessageHeader::send_time_,
                       "Index of the network execution step.")
        .def("__str__", &stream_text<MessageHeader>);
}

}  // namespace ryn::python_framework
