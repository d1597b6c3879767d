#include <memory>

#include <boost/python.hpp>

#include <ryn/core/core.h>
#include <ryn/core/uid.h>
#include <ryn/framework/io/input_channel.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/binary_function.h"
#include "base_framework/construct_on_bus.h"
#include "base_framework/endpoint_transfer.h"
#include "base_framework/entity_uid.h"
#include "core/bus_call.h"
#include "core/python_held.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::io::input::InputChannel;

void construct_input_channel(const bp::object& self, const core::UID& uid,
                             const bp::object& endpoint, const bp::object& gen) {
    // The generator is checked first, so that a bad one leaves the endpoint where it was.
    const InputGenerator generator(gen);
    const auto source = endpoint_to_take(endpoint);
    construct_on_bus(self, source.held->guard, {generator.cell()}, [uid, source, generator] {
        return std::make_unique<InputChannel>(uid, take_endpoint(source),
                                              framework::io::input::DataGenerator(generator));
    });
}

// The generator runs with the interpreter lock and without the bus's guard, between the two.
void send(bp::back_reference<InputChannel&> self, core::Step step) {
    const auto channel = held_object<InputChannel>(self.source(), "InputChannel");
    hand_to_bus(channel.held->guard,
                [channel = channel.object, step] { return channel->send(step); });
}

}  // namespace

void export_input_channel() {
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the channel's identity record.
    const bp::object channel_class =
        bp::class_<InputChannel, std::shared_ptr<InputChannel>, boost::noncopyable>(
            "InputChannel", "The InputChannel class is a definition of an input channel.",
            bp::no_init)
            .def("__init__", &construct_input_channel, "Initialize the input channel attributes.")
            .def("get_uid", &get_entity_uid<InputChannel>, "Get input channel UID.")
            .def("send", &send,
                 "Read data from input stream, form a spike message and send it to an endpoint.");
    show_callables_to_collector<InputChannel>(channel_class);
    make_bus_methods(channel_class, {"__init__", "send"});
}

}  // namespace ryn::python_framework
