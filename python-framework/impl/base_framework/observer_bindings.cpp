/*
 * Exposes message observers to Python, for spike messages and for synaptic impact messages, each a
 * class built by the same template. The constructor wraps the Python processor, marks the endpoint
 * to be taken and builds the observer on the endpoint's bus, where the endpoint is moved into it.
 * subscribe is likewise handed to the bus kept with the observer.
 */
#include <memory>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/messaging/messages.h>
#include <ryn/core/uid.h>
#include <ryn/framework/monitoring/observer.h>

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
using ryn::framework::monitoring::MessageObserver;
using ryn::framework::monitoring::MessageProcessor;

template <class Message>
void make_observer(const bp::object& self, const bp::object& endpoint, const bp::object& processor,
                   const core::UID& uid) {
    // The processor is checked first, so that a bad one leaves the endpoint where it was.
    const BinaryFunction<void, std::vector<Message>> process_messages(processor);
    // The observer is built under the endpoint's bus guard, and the endpoint is only taken inside
    // the bus work.
    const auto source = endpoint_to_take(endpoint);
    // The processor's cell is handed over with the guard, and the work captures the wrapped
    // processor by copy.
    construct_on_bus(
        self, source.held->guard, {process_messages.cell()}, [source, process_messages, uid] {
            return std::make_unique<MessageObserver<Message>>(
                take_endpoint(source), MessageProcessor<Message>(process_messages), uid);
        });
}

template <class Message>
void subscribe(bp::back_reference<MessageObserver<Message>&> self,
               const std::vector<core::UID>& senders) {
    const auto observer = held_object<MessageObserver<Message>>(self.source(), "observer");
    // senders is captured by value, so the list outlives this call while the work waits for the
    // bus.
    hand_to_bus(observer.held->guard,
                [observer = observer.object, senders] { observer->subscribe(senders); });
}

template <class Message>
void export_observer(const char* name, const char* doc, const char* init_doc,
                     const char* subscribe_doc) {
    using Observer = MessageObserver<Message>;
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the observer's identity record.
    const bp::object observer_class =
        bp::class_<Observer, std::shared_ptr<Observer>, boost::noncopyable>(name, doc, bp::no_init)
            .def("__init__", &make_observer<Message>, init_doc)
            .def("get_uid", &get_entity_uid<Observer>, "Get observer UID.")
            .def("subscribe", &subscribe<Message>, subscribe_doc);
    show_callables_to_collector<Observer>(observer_class);
    // get_uid is not listed: it hands no work to the bus.
    make_bus_methods(observer_class, {"__init__", "subscribe"});
}

}  // namespace

void export_observers() {
    using namespace ryn::core::messaging;
    // One Python class per message type; the two differ only in the message and the docstrings.
    export_observer<SpikeMessage>(
        "SpikeMessageObserver",
        "The SpikeMessageObserver class is a definition of an observer that receives spike "
        "messages and processes them.",
        "Create an observer to process spike messages.",
        "Subscribe to spike messages from a list of entities.");
    export_observer<SynapticImpactMessage>(
        "ImpactMessageObserver",
        "The ImpactMessageObserver class is a definition of an observer that receives synaptic "
        "impact messages and processes them.",
        "Create an observer to process synaptic impact messages.",
        "Subscribe to synaptic impact messages from a list of entities.");
}

}  // namespace ryn::python_framework
