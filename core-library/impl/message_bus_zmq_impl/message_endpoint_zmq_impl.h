#pragma once

#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/impl/message_endpoint_impl.h>
#include <ryn/core/messaging/messages.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <zmq.hpp>

#include "endpoint_socket_pool.h"

namespace ryn::core::messaging::impl {

// A ZeroMQ endpoint: sends envelopes on its DEALER socket, receives them on its SUB socket.
class MessageEndpointZMQImpl : public MessageEndpointImpl {
public:
    MessageEndpointZMQImpl(zmq::socket_t&& sub_socket, zmq::socket_t&& pub_socket,
                           std::shared_ptr<zmq::context_t> context,
                           std::weak_ptr<EndpointSocketPool> socket_pool);
    MessageEndpointZMQImpl(MessageEndpointZMQImpl&&) = default;
    MessageEndpointZMQImpl(const MessageEndpointZMQImpl&) = delete;
    // Gives the sockets back to the bus when it still exists; closes them otherwise.
    ~MessageEndpointZMQImpl() override;

    void send_message(const MessageVariant& message) override;
    std::optional<MessageVariant> receive_message() override;

    void send_zmq_message(const std::vector<std::uint8_t>& data);
    void send_zmq_message(const std::uint8_t* data, std::uint64_t size);
    // One published frame, without waiting; empty when none is pending.
    std::optional<zmq::message_t> receive_zmq_message();

private:
    // Declared first, so that the sockets close before the last share of the context ends.
    std::shared_ptr<zmq::context_t> context_;
    std::weak_ptr<EndpointSocketPool> socket_pool_;
    zmq::socket_t sub_socket_;
    zmq::socket_t pub_socket_;
};

// Installs a ZeroMQ implementation into an endpoint, whose default constructor is protected;
// the bus hands it out moved into a plain MessageEndpoint.
class MessageEndpointZMQ : public MessageEndpoint {
public:
    MessageEndpointZMQ(zmq::socket_t&& sub_socket, zmq::socket_t&& pub_socket,
                       std::shared_ptr<zmq::context_t> context,
                       std::weak_ptr<EndpointSocketPool> socket_pool);
    MessageEndpointZMQ(const MessageEndpointZMQ&) = delete;
};

}  // namespace ryn::core::messaging::impl
