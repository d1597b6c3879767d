#pragma once

#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/impl/message_bus_impl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <zmq.hpp>

namespace ryn::core::messaging::impl {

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
    MessageEndpoint create_endpoint() override;

private:
    // Receives one frame from the ROUTER socket without waiting; empty when none is ready.
    zmq::recv_result_t poll(zmq::message_t& message);
    // A frame of exactly five bytes is the routing identity of the sending connection.
    bool isit_id(const zmq::recv_result_t& result) const;

    std::string router_sock_address_;
    std::string publish_sock_address_;
    // Shared with the endpoints, so that the bus and its endpoints may end in any order.
    std::shared_ptr<zmq::context_t> context_;
    zmq::socket_t router_socket_;
    zmq::socket_t publish_socket_;
};

}  // namespace ryn::core::messaging::impl
