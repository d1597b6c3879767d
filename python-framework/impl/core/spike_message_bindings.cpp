/*
 * Gives Python a SpikeMessage class that can be built empty or from a header tuple and a list of
 * neuron indexes, and the SpikeData list type that holds those indexes. The constructor helper
 * fills a message on the stack and moves it into the shared pointer that the new Python object
 * then owns. Its properties read and assign the message's own fields.
 */
#include <cstdint>
#include <memory>
#include <utility>

#include <boost/python.hpp>
#include <boost/python/suite/indexing/vector_indexing_suite.hpp>

#include <ryn/core/messaging/spike_message.h>
#include <ryn/core/uid.h>

#include "core/core_exports.h"
#include "core/owner_reference.h"
#include "core/python_iterable.h"
#include "core/stream_text.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;

std::shared_ptr<SpikeMessage> spike_message_constructor(const bp::tuple& header,
                                                        const bp::list& neuron_indexes) {
    SpikeMessage message;
    // header needs at least two items. A shorter tuple raises IndexError, and an item that does
    // not convert raises TypeError before any message is allocated.
    message.header_.sender_uid_ = bp::extract<core::UID>(header[0])();
    message.header_.send_time_ = bp::extract<core::Step>(header[1])();
    message.neuron_indexes_ = py_iterable_to_vector<uint32_t>(neuron_indexes);
    return std::make_shared<SpikeMessage>(std::move(message));
}

}  // namespace

void export_spike_message() {
    bp::class_<SpikeData>("SpikeData", "List of spike indexes.", bp::init<>())
        .def(bp::vector_indexing_suite<SpikeData>());

    // The default init is registered before the constructor helper, so a call with two arguments
    // reaches the helper and a call with none gives an empty message.
    bp::class_<SpikeMessage>("SpikeMessage", "Structure of the spike message.", bp::init<>())
        .def("__init__", bp::make_constructor(&spike_message_constructor),
             "Constract a spike message.")
        .add_property("header", field_reference_getter(&SpikeMessage::header_),
                      bp::make_setter(&SpikeMessage::header_), "Message header.")
        .add_property("neuron_indexes", field_reference_getter(&SpikeMessage::neuron_indexes_),
                      bp::make_setter(&SpikeMessage::neuron_indexes_),
                      "Indexes of the recently spiked neurons.")
        .def("__str__", &stream_text<SpikeMessage>);
}

}  // namespace ryn::python_framework
