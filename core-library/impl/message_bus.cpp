/*
 * Implements MessageBus as a thin owner of a bus implementation, either the in-process CPU one or
 * the ZeroMQ one, chosen by the factory. Endpoint creation and stepping are forwarded to it.
 * route_messages runs one update and then steps until a step moves nothing.
 */
#include <ryn/core/message_bus.h>
#include <ryn/core/messaging/impl/message_bus_impl.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

#include "message_bus_cpu_impl/message_bus_cpu_impl.h"
#include "message_bus_zmq_impl/message_bus_zmq_impl.h"

namespace ryn::core {

namespace {

// Lets the factories allocate a bus and its control block at once despite the protected
// constructor.
struct make_shared_enabler : public MessageBus {
    explicit make_shared_enabler(std::unique_ptr<messaging::impl::MessageBusImpl>&& impl)
        : MessageBus(std::move(impl)) {}
};

}  // namespace

MessageBus::MessageBus(std::unique_ptr<messaging::impl::MessageBusImpl>&& impl)
    : impl_(std::move(impl)) {
    // Every bus holds a valid implementation, so the forwarding methods need no checks.
    if (!impl_) {
        throw std::runtime_error("Unavailable message bus implementation.");
    }
}

MessageBus::MessageBus(MessageBus&& other) : impl_(std::move(other.impl_)) {
    // Taking from an already moved-from bus would leave this one empty too.
    if (!impl_) {
        throw std::invalid_argument("A moved-from message bus has no implementation to take.");
    }
}

MessageBus::~MessageBus() = default;

std::shared_ptr<MessageBus> MessageBus::construct_cpu_bus() {
    auto impl = std::make_unique<messaging::impl::MessageBusCPUImpl>();
    return std::make_shared<make_shared_enabler>(std::move(impl));
}

std::shared_ptr<MessageBus> MessageBus::construct_zmq_bus() {
    auto impl = std::make_unique<messaging::impl::MessageBusZMQImpl>();
    return std::make_shared<make_shared_enabler>(std::move(impl));
}

MessageEndpoint MessageBus::create_endpoint() {
    return impl_->create_endpoint();
}

std::uint64_t MessageBus::step() {
    return impl_->step();
}

std::uint64_t MessageBus::route_messages() {
    SPDLOG_DEBUG("Message routing cycle started.");
    impl_->update();
    std::uint64_t total = 0;
    // For example, steps returning 3, then 1, then 0 give a total of 4. A step that never returns
    // 0 keeps this loop going.
    for (std::uint64_t count = step(); count != 0; count = step()) {
        total += count;
    }
    return total;
}

}  // namespace ryn::core
