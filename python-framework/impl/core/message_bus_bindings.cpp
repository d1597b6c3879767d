/*
 * Exposes MessageBus to Python. Each method looks up the bus's guard and hands its work to the bus
 * through that guard. create_endpoint also stores the guard with the new endpoint, so later
 * endpoint calls use the same guard.
 */
#include <memory>

#include <boost/python.hpp>

#include <ryn/core/message_bus.h>
#include <ryn/core/message_endpoint.h>

#include "core/bus_call.h"
#include "core/core_exports.h"
#include "core/interpreter_state.h"
#include "core/make_handler.h"
#include "core/python_held.h"

namespace ryn::python_framework {

void export_message_bus() {
    namespace bp = boost::python;
    using ryn::core::MessageBus;
    using ryn::core::MessageEndpoint;
    const bp::object bus_class =
        bp::class_<MessageBus, boost::noncopyable>(
            "MessageBus", "The MessageBus class is a definition of an interface to a message bus.",
            bp::no_init)
            .def(
                "create_endpoint", make_handler([](MessageBus& bus) {
                    // bus_guard_of needs the interpreter lock, which a Python method call holds;
                    // the first call for a bus makes its guard, and later calls return that same
                    // guard.
                    auto guard = bus_guard_of(bus);
                    // The endpoint is made as bus work and returned in a unique_ptr, so the finish
                    // step receives ownership of it.
                    hand_to_bus(
                        guard,
                        [&bus] { return std::make_unique<MessageEndpoint>(bus.create_endpoint()); },
                        [guard](std::unique_ptr<MessageEndpoint> endpoint) {
                            // The guard stored here is the one on_endpoint later reads through
                            // endpoint.held->guard.
                            return bp::object(hold_for_python(std::move(endpoint),
                                                              PythonHeld<MessageEndpoint>(guard)));
                        });
                }),
                "Create a new endpoint that sends and receives messages through the message bus.")
            .def("step", make_handler([](MessageBus& bus) {
                     // No finish step is given, so nothing from step is turned into a Python
                     // object.
                     hand_to_bus(bus_guard_of(bus), [&bus] { return bus.step(); });
                 }),
                 "Route some messages.")
            .def("route_messages", make_handler([](MessageBus& bus) {
                     hand_to_bus(bus_guard_of(bus), [&bus] { return bus.route_messages(); });
                 }),
                 "Route messages.");
    make_bus_methods(bus_class, {"create_endpoint", "step", "route_messages"});
}

}  // namespace ryn::python_framework
