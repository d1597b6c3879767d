/*
 * Exposes output channels to Python as OutputChannel, built from a UID and an endpoint on the
 * endpoint's bus, where the endpoint is moved into the channel. Updating, reading and dropping are
 * each handed to the channel's bus through on_channel, which captures the channel object so the
 * work never touches the Python object. Reading turns the buffered spike messages into a Python
 * list only in its finish step.
 */
#include <memory>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/core.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/core/uid.h>
#include <ryn/framework/io/output_channel.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/construct_on_bus.h"
#include "base_framework/endpoint_transfer.h"
#include "base_framework/entity_uid.h"
#include "core/bus_call.h"
#include "core/python_held.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::messaging::SpikeMessage;
using ryn::framework::io::output::OutputChannel;
using Self = bp::back_reference<OutputChannel&>;

void construct_output_channel(const bp::object& self, const core::UID& uid,
                              const bp::object& endpoint) {
    const auto source = endpoint_to_take(endpoint);
    // No Python callables go with this channel, so the list of cells is empty.
    construct_on_bus(self, source.held->guard, {}, [uid, source] {
        return std::make_unique<OutputChannel>(uid, take_endpoint(source));
    });
}

// Hands `work`, given the channel, to the channel's bus; `finish` makes the Python result.
template <class Work, class... Finish>
void on_channel(const Self& self, Work work, Finish... finish) {
    // Every method below reaches the channel through this, so the channel's guard decides which
    // bus runs the work.
    const auto channel = held_object<OutputChannel>(self.source(), "OutputChannel");
    hand_to_bus(
        channel.held->guard, [channel = channel.object, work] { return work(*channel); },
        std::move(finish)...);
}

void update(Self self) {
    on_channel(self, [](OutputChannel& channel) { return channel.update(); });
}

void read_from_buffer(Self self, core::Step start_step, core::Step end_step) {
    on_channel(
        self,
        [start_step, end_step](OutputChannel& channel) {
            return channel.read_some_from_buffer(start_step, end_step);
        },
        [](const std::vector<SpikeMessage>& read) {
            bp::list messages;
            for (const auto& message : read) {
                messages.append(message);
            }
            return bp::object(messages);
        });
}

void drop_messages_before(Self self, core::Step step) {
    // The step is captured by value; the work returns nothing, so no finish step is given.
    on_channel(self, [step](OutputChannel& channel) { channel.drop_messages_before(step); });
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
            .def("update", &update,
                 "Unload spike messages from the endpoint into the message buffer.")
            .def("read_some_from_buffer", &read_from_buffer,
                 "Read a specified interval of messages from sorted internal message buffer.")
            .def("drop_messages_before", &drop_messages_before,
                 "Release the buffered messages sent before the given step. Messages still in "
                 "the endpoint are not released: call update() first.")
            .def("__init__", &construct_output_channel, "Initialize output channel attributes.");
    // get_uid is left out of the bus methods: it hands no work to the bus.
    make_bus_methods(channel_class,
                     {"update", "read_some_from_buffer", "drop_messages_before", "__init__"});
}

}  // namespace ryn::python_framework
