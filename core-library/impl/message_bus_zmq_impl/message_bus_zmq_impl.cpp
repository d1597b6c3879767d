#include "message_bus_zmq_impl.h"

#include <spdlog/spdlog.h>

#include "bounded_retry.h"
#include "message_endpoint_zmq_impl.h"
#include "socket_options.h"

namespace ryn::core::messaging::impl {

namespace {

constexpr std::size_t routing_identity_size = 5;

}  // namespace

MessageBusZMQImpl::MessageBusZMQImpl()
    : router_sock_address_("inproc://route_" + static_cast<std::string>(UID())),
      publish_sock_address_("inproc://publish_" + static_cast<std::string>(UID())),
      context_(std::make_shared<zmq::context_t>()),
      router_socket_(*context_, zmq::socket_type::router),
      publish_socket_(*context_, zmq::socket_type::pub) {
    SPDLOG_DEBUG("ZMQ message bus creating...");
    configure_bus_socket(router_socket_);
    configure_bus_socket(publish_socket_);
    SPDLOG_DEBUG("Router socket binding to {}...", router_sock_address_);
    router_socket_.bind(router_sock_address_);
    SPDLOG_DEBUG("Publish socket binding to {}...", publish_sock_address_);
    publish_socket_.bind(publish_sock_address_);
}

zmq::recv_result_t MessageBusZMQImpl::poll(zmq::message_t& message) {
    SPDLOG_DEBUG("Running poll()...");
    // A don't-wait receive is the zero-timeout poll: it takes the frame when one is ready.
    const auto received = router_socket_.recv(message, zmq::recv_flags::dontwait);
    if (!received) {
        SPDLOG_DEBUG("poll() returned 0, exiting...");
        return {};
    }
    SPDLOG_TRACE("poll() was successful, receiving data...");
    SPDLOG_TRACE("Bus received {} bytes.", *received);
    return received;
}

bool MessageBusZMQImpl::isit_id(const zmq::recv_result_t& result) const {
    return result && *result == routing_identity_size;
}

std::uint64_t MessageBusZMQImpl::step() {
    try {
        zmq::message_t message;
        const auto received = poll(message);
        if (!received) {
            return 0;
        }
        if (isit_id(received)) {
            return 1;
        }
        if (message.empty()) {
            // Nothing to deliver, and a receiver could not read it; later frames still route.
            SPDLOG_WARN("Bus dropped an empty frame.");
            return 1;
        }
        SPDLOG_DEBUG("Data was received, bus the message will be resent.");
        [[maybe_unused]] const auto sent = retry_until_accepted(
            "Bus publish", [&] { return publish_socket_.send(message, zmq::send_flags::none); },
            [] {});
        SPDLOG_TRACE("Bus sent {} bytes.", *sent);
        return 1;
    } catch (const zmq::error_t& error) {
        SPDLOG_CRITICAL("{}", error.what());
        throw;
    }
}

MessageEndpoint MessageBusZMQImpl::create_endpoint() {
    zmq::socket_t sub_socket(*context_, zmq::socket_type::sub);
    zmq::socket_t pub_socket(*context_, zmq::socket_type::dealer);
    configure_bus_socket(sub_socket);
    configure_bus_socket(pub_socket);
    sub_socket.set(zmq::sockopt::subscribe, "");
    SPDLOG_DEBUG("Pub socket connecting to {}...", router_sock_address_);
    pub_socket.connect(router_sock_address_);
    SPDLOG_DEBUG("Sub socket connecting to {}...", publish_sock_address_);
    sub_socket.connect(publish_sock_address_);
    MessageEndpointZMQ endpoint(std::move(sub_socket), std::move(pub_socket), context_);
    return MessageEndpoint(std::move(endpoint));
}

}  // namespace ryn::core::messaging::impl
