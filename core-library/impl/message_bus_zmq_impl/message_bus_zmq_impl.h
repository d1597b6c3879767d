#pragma once

#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/impl/message_bus_impl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <zmq.hpp>

#include "endpoint_socket_pool.h"

namespace ryn::core::messaging::impl {

// Free descriptors that building a bus takes: the context's first socket starts its term
// mailbox, its reaper thread (mailbox and poller) and its I/O thread (mailbox and poller), and
// the bus's two sockets take one each. The messaging library aborts the process, instead of
// failing, when a thread it starts gets no descriptor, so the bus checks for them first.
inline constexpr std::size_t descriptors_a_bus_needs = 7;

// The ZeroMQ bus: endpoints send envelopes on DEALER sockets to the bus's ROUTER socket, and
// each routing step re-publishes one received data frame on the PUB socket, to which every
// endpoint's SUB socket listens. Every endpoint receives every message, its own included.
class MessageBusZMQImpl : public MessageBusImpl {
public:
    MessageBusZMQImpl();
    MessageBusZMQImpl(MessageBusZMQImpl&&) = default;
    MessageBusZMQImpl(const MessageBusZMQImpl&) = delete;

    // 1 when a frame was taken off the ROUTER socket, 0 when none was ready.
    std::uint64_t step() override;
    // The endpoint receives every message published after this returns; throws
    // std::runtime_error naming the limit when the bus has as many endpoints as it can hold.
    MessageEndpoint create_endpoint() override;
    // Start of a routing cycle: lets the PUB socket take in the endpoints made or destroyed
    // since the last cycle.
    void update() override;

private:
    // Receives one frame from the ROUTER socket without waiting; empty when none is ready.
    zmq::recv_result_t poll(zmq::message_t& message);
    // A frame of exactly five bytes is the routing identity of the sending connection.
    bool isit_id(const zmq::recv_result_t& result) const;
    // Makes the PUB socket process its commands, and so attach the SUB sockets connected and
    // take in the subscriptions changed since it last did, when there are such changes.
    void take_in_subscription_changes();

    std::string router_sock_address_;
    std::string publish_sock_address_;
    // Shared with the endpoints, so that the bus and its endpoints may end in any order.
    std::shared_ptr<zmq::context_t> context_;
    zmq::socket_t router_socket_;
    zmq::socket_t publish_socket_;
    // Shared with the endpoints, which give their sockets back to it when they end.
    std::shared_ptr<EndpointSocketPool> endpoint_sockets_;
    std::uint64_t subscription_changes_seen_ = 0;
};

}  // namespace ryn::core::messaging::impl
