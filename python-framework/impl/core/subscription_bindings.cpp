/*
 * Exposes the subscription template for spike messages and for synaptic impact messages as two
 * Python classes with the same sender and message methods.
 */
#include <boost/python.hpp>

#include <ryn/core/messaging/messages.h>
#include <ryn/core/subscription.h>

#include "core/core_exports.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;

// Message fixes both the wrapped Subscription type and the message type that add_message accepts.
template <class Message>
void export_subscription_class(const char* name) {
    using Subscription = ryn::core::Subscription<Message>;
    // no_init gives the class no Python constructor, so Python only handles subscriptions created
    // in C++. The cast further down picks the add_message overload that takes a const message
    // reference, because the member name alone names more than one function.
    bp::class_<Subscription>(
        name, "The Subscription class is used for message exchange between network entities.",
        bp::no_init)
        .def("remove_sender", &Subscription::remove_sender, "Unsubscribe from a sender.")
        .def("add_sender", &Subscription::add_sender,
             "Add a sender with the given UID to the subscription.")
        .def("add_senders", &Subscription::add_senders, "Add several senders to the subscription.")
        .def("has_sender", &Subscription::has_sender,
             "Check if a sender with the given UID exists.")
        .def("add_message",
             static_cast<void (Subscription::*)(const Message&)>(&Subscription::add_message),
             "Add a message to the subscription.");
}

}  // namespace

void export_subscription() {
    export_subscription_class<core::messaging::SpikeMessage>("SpikeMessageSubscription");
    export_subscription_class<core::messaging::SynapticImpactMessage>(
        "SynapticImpactMessageSubscription");
}

}  // namespace ryn::python_framework
