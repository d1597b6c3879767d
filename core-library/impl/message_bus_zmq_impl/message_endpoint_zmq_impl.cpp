/*
 * Carries one endpoint's traffic over ZeroMQ. send_message packs a message into an envelope and
 * sends it on the DEALER socket with bounded don't-wait retries. receive_message takes one pending
 * frame off the SUB socket and unpacks it, returning nothing when none is ready. The destructor
 * hands both sockets back to the bus's pool while the pool exists, so a later endpoint reuses
 * them; otherwise they close with the object.
 */
#include "message_endpoint_zmq_impl.h"

#include <ryn/core/messaging/message_envelope.h>
#include <spdlog/spdlog.h>

#include "bounded_retry.h"

namespace ryn::core::messaging::impl {

MessageEndpointZMQImpl::MessageEndpointZMQImpl(zmq::socket_t&& sub_socket,
                                               zmq::socket_t&& pub_socket,
                                               std::shared_ptr<zmq::context_t> context,
                                               std::weak_ptr<EndpointSocketPool> socket_pool)
    : context_(std::move(context)),
      socket_pool_(std::move(socket_pool)),
      sub_socket_(std::move(sub_socket)),
      pub_socket_(std::move(pub_socket)) {
    SPDLOG_DEBUG("ZMQ message endpoint creating...");
}

MessageEndpointZMQImpl::~MessageEndpointZMQImpl() {
    // A defaulted move leaves empty socket handles; only a pair with both sockets open goes back
    // to the pool.
    if (!sub_socket_ || !pub_socket_) {
        return;  // moved from
    }
    // The pool is held weakly; once it has ended, the sockets close with this object instead.
    if (const auto pool = socket_pool_.lock()) {
        pool->give_back({std::move(sub_socket_), std::move(pub_socket_)});
    }
}

void MessageEndpointZMQImpl::send_message(const MessageVariant& message) {
    // The envelope's bytes are sent as a single frame.
    const auto envelope = pack_to_envelope(message);
    SPDLOG_TRACE("Packed message size: {}.", envelope.size());
    send_zmq_message(envelope.data(), envelope.size());
}

std::optional<MessageVariant> MessageEndpointZMQImpl::receive_message() {
    auto frame = receive_zmq_message();
    if (!frame) {
        return std::nullopt;
    }
    // The frame's bytes are read as the raw envelope produced by pack_to_envelope on the sending
    // side.
    return extract_from_envelope(static_cast<const std::uint8_t*>(frame->data()), frame->size());
}

void MessageEndpointZMQImpl::send_zmq_message(const std::vector<std::uint8_t>& data) {
    send_zmq_message(data.data(), data.size());
}

void MessageEndpointZMQImpl::send_zmq_message(const std::uint8_t* data, std::uint64_t size) {
    try {
        SPDLOG_DEBUG("Endpoint sending message...");
        // Each refused don't-wait send sleeps about 1 ms and retries. After 1000 refusals
        // retry_until_accepted throws std::runtime_error, which is not a zmq::error_t, so it
        // passes the catch below without being logged.
        retry_until_accepted(
            "Endpoint send",
            [&] {
                SPDLOG_TRACE("Sending {} bytes...", size);
                // The DEALER sends only the data; the bus's ROUTER prepends the identity frame on
                // receipt.
                return pub_socket_.send(zmq::const_buffer(data, size), zmq::send_flags::dontwait);
            },
            [] {});
        SPDLOG_TRACE("{} bytes were sent.", size);
    } catch (const zmq::error_t& error) {
        SPDLOG_CRITICAL("{}", error.what());
        throw;
    }
}

std::optional<zmq::message_t> MessageEndpointZMQImpl::receive_zmq_message() {
    try {
        SPDLOG_DEBUG("Running poll() to receive a message...");
        // A don't-wait receive is the zero-timeout poll: it takes the frame when one is ready.
        zmq::message_t frame;
        // An empty result means nothing is pending; other failures throw zmq::error_t, which is
        // logged and rethrown.
        const auto received = sub_socket_.recv(frame, zmq::recv_flags::dontwait);
        if (!received) {
            SPDLOG_DEBUG("poll() returned 0, exiting...");
            return std::nullopt;
        }
        SPDLOG_TRACE("poll() was successful, receiving data...");
        SPDLOG_TRACE("Endpoint received {} bytes.", *received);
        return frame;
    } catch (const zmq::error_t& error) {
        SPDLOG_CRITICAL("{}", error.what());
        throw;
    }
}

MessageEndpointZMQ::MessageEndpointZMQ(zmq::socket_t&& sub_socket, zmq::socket_t&& pub_socket,
                                       std::shared_ptr<zmq::context_t> context,
                                       std::weak_ptr<EndpointSocketPool> socket_pool) {
    // Assigned in the body, after MessageEndpoint's default constructor has created the sender
    // set.
    impl_ = std::make_shared<MessageEndpointZMQImpl>(std::move(sub_socket), std::move(pub_socket),
                                                     std::move(context), std::move(socket_pool));
}

}  // namespace ryn::core::messaging::impl
