#include <memory>

#include <boost/python.hpp>

#include <ryn/core/messaging/messages.h>
#include <ryn/core/uid.h>
#include <ryn/framework/io/output_channel.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/endpoint_transfer.h"
#include "base_framework/entity_uid.h"
#include "core/active_runs.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::io::output::OutputChannel;

std::shared_ptr<OutputChannel> construct_output_channel(const core::UID& uid,
                                                        const bp::object& endpoint) {
    return std::make_shared<OutputChannel>(uid, take_endpoint(endpoint));
}

bp::list read_from_buffer(const OutputChannel& channel, core::Step start_step,
                          core::Step end_step) {
    bp::list messages;
    for (const auto& message : channel.read_some_from_buffer(start_step, end_step)) {
        messages.append(message);
    }
    return messages;
}

}  // namespace

void export_output_channel() {
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the channel's identity record.
    const bp::object channel_class =
        bp::class_<OutputChannel, std::shared_ptr<OutputChannel>, boost::noncopyable>(
            "OutputChannel", "The OutputChannel class is a definition of an output channel.",
            bp::no_init)
            .def("get_uid", &get_entity_uid<OutputChannel>, "Get output channel UID.")
            .def("update", &OutputChannel::update,
                 "Unload spike messages from the endpoint into the message buffer.")
            .def("read_some_from_buffer", &read_from_buffer,
                 "Read a specified interval of messages from sorted internal message buffer.")
            .def("drop_messages_before", &OutputChannel::drop_messages_before,
                 "Release the buffered messages sent before the given step. Messages still in "
                 "the endpoint are not released: call update() first.")
            .def("__init__", bp::make_constructor(&construct_output_channel),
                 "Initialize output channel attributes.");
    make_methods_wait_for_runs(channel_class,
                               {"update", "read_some_from_buffer", "drop_messages_before"});
}

}  // namespace ryn::python_framework
