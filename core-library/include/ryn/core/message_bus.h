#pragma once

#include <ryn/core/message_endpoint.h>

#include <cstdint>
#include <memory>

namespace ryn::core {

namespace messaging::impl {
class MessageBusImpl;
}

// The router between the endpoints created on it. Buses are made only by the factories.
class MessageBus {
public:
    MessageBus() = delete;
    // Fails with std::invalid_argument when `other` has no implementation (was moved from).
    MessageBus(MessageBus&& other);
    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;
    MessageBus& operator=(MessageBus&&) = delete;
    ~MessageBus();

    // The in-process bus: queues in memory, delivery only to endpoints that want the sender.
    static std::shared_ptr<MessageBus> construct_cpu_bus();
    // ZeroMQ in-process sockets carrying envelopes; delivery to every endpoint of the bus.
    static std::shared_ptr<MessageBus> construct_zmq_bus();
    static std::shared_ptr<MessageBus> construct_bus() { return construct_cpu_bus(); }

    MessageEndpoint create_endpoint();
    // One routing step; 0 means nothing was left to route.
    std::uint64_t step();
    // Delivers every pending message; returns the sum of the routing steps' counts.
    std::uint64_t route_messages();

protected:
    explicit MessageBus(std::unique_ptr<messaging::impl::MessageBusImpl>&& impl);

private:
    std::unique_ptr<messaging::impl::MessageBusImpl> impl_;
};

}  // namespace ryn::core
