#include <memory>

#include <boost/python.hpp>

#include <ryn/core/message_bus.h>
#include <ryn/core/message_endpoint.h>

#include "core/active_runs.h"
#include "core/core_exports.h"
#include "core/make_handler.h"

namespace ryn::python_framework {

void export_message_bus() {
    namespace bp = boost::python;
    using ryn::core::MessageBus;
    const bp::object bus_class =
        bp::class_<MessageBus, boost::noncopyable>(
            "MessageBus", "The MessageBus class is a definition of an interface to a message bus.",
            bp::no_init)
            .def("create_endpoint", make_handler([](MessageBus& bus) {
                     return std::make_shared<core::MessageEndpoint>(bus.create_endpoint());
                 }),
                 "Create a new endpoint that sends and receives messages through the message bus.")
            .def("step", &MessageBus::step, "Route some messages.")
            .def("route_messages", &MessageBus::route_messages, "Route messages.");
    make_methods_wait_for_runs(bus_class, {"create_endpoint", "step", "route_messages"});
}

}  // namespace ryn::python_framework
