/*
 * Exposes MessageEndpoint to Python. Each method finds the endpoint behind its Python object and
 * hands the work to the endpoint's bus through the guard stored with it. An optional finish step
 * turns the work's result into a Python object. Message classes are recognised by name, and one
 * generic lambda handles both message types through a type tag. The file also lets either message
 * type convert to MessageVariant and exports list classes for the vectors that unload_messages
 * produces.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <boost/python.hpp>

#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/messages.h>

#include "core/bus_call.h"
#include "core/core_exports.h"
#include "core/make_handler.h"
#include "core/message_class.h"
#include "core/python_endpoint.h"
#include "core/python_held.h"
#include "core/python_iterable.h"
#include "core/record_list.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::MessageEndpoint;
using ryn::core::UID;
using ryn::core::messaging::MessageVariant;
using ryn::core::messaging::SpikeMessage;
using ryn::core::messaging::SynapticImpactMessage;
// The instance of an endpoint method, with its Python object.
using Self = bp::back_reference<MessageEndpoint&>;

// Hands `work`, which is given the endpoint, to the endpoint's bus; `finish` makes the Python
// result, as for hand_to_bus.
template <class Work, class... Finish>
void on_endpoint(const bp::object& self, Work work, Finish... finish) {
    // The holder carries the guard that create_endpoint stored, so calls on one endpoint queue on
    // the guard of the bus that made it.
    const HeldObject<MessageEndpoint> endpoint = python_endpoint(self);
    // usable_endpoint is called inside the work, when the bus runs it, not when the call is handed
    // over.
    hand_to_bus(
        endpoint.held->guard,
        [endpoint, work = std::move(work)]() mutable { return work(usable_endpoint(endpoint)); },
        std::move(finish)...);
}

}  // namespace

void export_message_endpoint() {
    // With no_init, Python cannot construct an endpoint; MessageBus.create_endpoint hands them
    // out.
    const bp::object endpoint_class =
        bp::class_<MessageEndpoint, std::shared_ptr<MessageEndpoint>, boost::noncopyable>(
            "MessageEndpoint", "The MessageEndpoint class is a definition of message endpoints.",
            bp::no_init)
            .add_property("receiver_uid", &MessageEndpoint::get_receiver_uid,
                          "Get receiver UID from a subscription variant.")
            .add_property("subscription_key", &MessageEndpoint::get_subscription_key,
                          "Get subscription key from a subscription variant.")
            .def("subscribe",
                 make_handler([](Self self, const bp::object& message_class, const UID& receiver,
                                 const bp::object& senders) {
                     // If the class is not a message class, TypeError is raised before any work
                     // reaches the bus.
                     dispatch_message_class(
                         message_class,
                         [&](auto message_type, const std::string& name) {
                             using Message = typename decltype(message_type)::type;
                             SPDLOG_TRACE("Subscribing to {}...", name);
                             // senders is converted to a UID vector before the work is handed
                             // over. The work then captures only C++ values, and a conversion
                             // error is raised at this point.
                             on_endpoint(self.source(),
                                         [receiver, senders = py_iterable_to_vector<UID>(senders)](
                                             MessageEndpoint& endpoint) {
                                             // Message is the type carried by the tag that
                                             // dispatch_message_class passes, for example
                                             // SpikeMessage when the class is named
                                             // "SpikeMessage".
                                             endpoint.subscribe<Message>(receiver, senders);
                                         });
                         },
                         [](const std::string&) { raise_not_a_message_class(); });
                 }),
                 "Add a subscription to messages of the specified type from senders with given "
                 "UIDs.")
            .def("unsubscribe",
                 make_handler([](Self self, const bp::object& message_class, const UID& receiver) {
                     // Unlike subscribe, an unknown class does not raise here; the call still goes
                     // through the bus, with work that returns false.
                     dispatch_message_class(
                         message_class,
                         [&](auto message_type, const std::string&) {
                             using Message = typename decltype(message_type)::type;
                             on_endpoint(self.source(), [receiver](MessageEndpoint& endpoint) {
                                 return endpoint.unsubscribe<Message>(receiver);
                             });
                         },
                         [&](const std::string&) {
                             // Not a message class: nothing to unsubscribe.
                             on_endpoint(self.source(), [](MessageEndpoint&) { return false; });
                         });
                 }),
                 "Unsubscribe from messages of a specified type.")
            .def("unload_messages",
                 make_handler([](Self self, const bp::object& message_class, const UID& receiver) {
                     // An unknown class raises TypeError here, as it does in subscribe.
                     dispatch_message_class(
                         message_class,
                         [&](auto message_type, const std::string& name) {
                             using Message = typename decltype(message_type)::type;
                             on_endpoint(
                                 self.source(),
                                 [receiver](MessageEndpoint& endpoint) {
                                     // The work returns the messages by value; converting them to
                                     // Python is left to the finish step below.
                                     return endpoint.unload_messages<Message>(receiver);
                                 },
                                 [name](std::vector<Message> messages) {
                                     // This runs in the finish step, after the bus work has
                                     // produced the messages, so count is the number actually
                                     // unloaded.
                                     SPDLOG_TRACE("Unloading messages of type {} [count = {}]...",
                                                  name, messages.size());
                                     // This uses the Python class registered for
                                     // std::vector<Message>, which export_record_list exports at
                                     // the end of this function.
                                     return bp::object(std::move(messages));
                                 });
                         },
                         [](const std::string&) { raise_not_a_message_class(); });
                 }),
                 "Read messages of the specified type received via subscription.")
            .def("remove_receiver", make_handler([](Self self, const UID& receiver) {
                     on_endpoint(self.source(), [receiver](MessageEndpoint& endpoint) {
                         // The receiver is captured by copy, as in the other methods, so the work
                         // does not refer to the converted Python argument.
                         endpoint.remove_receiver(receiver);
                     });
                 }),
                 "Remove all subscriptions for a receiver with given UID.")
            .def("send_message", make_handler([](Self self, const MessageVariant& message) {
                     on_endpoint(self.source(), [message](MessageEndpoint& endpoint) {
                         // The message is captured by copy, so the work keeps its own
                         // MessageVariant.
                         endpoint.send_message(message);
                     });
                 }),
                 "Send a message to the message bus.")
            .def("receive_all_messages", make_handler([](Self self) {
                     on_endpoint(self.source(), [](MessageEndpoint& endpoint) {
                         // Each call passes a zero timeout to receive_all_messages.
                         return endpoint.receive_all_messages(std::chrono::milliseconds(0));
                     });
                 }),
                 "Receive all messages that were sent to the endpoint.");
    make_bus_methods(endpoint_class, {"subscribe", "unsubscribe", "unload_messages",
                                      "remove_receiver", "send_message", "receive_all_messages"});

    // Together with the next line, this lets Python pass either message record where a
    // MessageVariant is expected, as send_message does.
    bp::implicitly_convertible<SpikeMessage, MessageVariant>();
    bp::implicitly_convertible<SynapticImpactMessage, MessageVariant>();

    // These are the list classes for the vectors that unload_messages returns.
    export_record_list<std::vector<SpikeMessage>>("SpikeMessages", "message");
    export_record_list<std::vector<SynapticImpactMessage>>("SynapticImpactMessages", "message");
}

}  // namespace ryn::python_framework
