/*
 * Builds and runs the ZeroMQ bus. The constructor checks for free descriptors before the context
 * starts its threads. It then creates a ROUTER and a PUB socket bound to inproc addresses and
 * shares the context and an endpoint socket pool with every endpoint. Each step takes one frame
 * off the ROUTER and skips identity frames and empty frames. For a data frame, step makes the PUB
 * socket take in pending subscription changes and then republishes the frame to every SUB socket.
 * update only takes in those changes.
 */
#include "message_bus_zmq_impl.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "bounded_retry.h"
#include "message_endpoint_zmq_impl.h"
#include "socket_options.h"

namespace ryn::core::messaging::impl {

namespace {

// Only the size tells an identity from data in step, so any five-byte frame is treated as an
// identity and is not published.
constexpr std::size_t routing_identity_size = 5;

// Takes and gives back `count` descriptors, or refuses when the process has fewer free.
void require_free_descriptors(std::size_t count) {
    std::vector<int> taken;
    taken.reserve(count);
    int error = 0;
    // Opens eventfds one at a time until `count` are held or one fails; every one opened is closed
    // again below, whatever happened.
    while (taken.size() < count) {
        const int descriptor = eventfd(0, EFD_CLOEXEC);
        if (descriptor < 0) {
            error = errno;
            break;
        }
        taken.push_back(descriptor);
    }
    for (const int descriptor : taken) {
        close(descriptor);
    }
    // EMFILE and ENFILE mean the process or system descriptor table is full; any other errno is
    // passed on as a system_error.
    if (error == EMFILE || error == ENFILE) {
        throw std::runtime_error(fmt::format(
            "Too few free file descriptors for a ZeroMQ message bus: it needs {}.", count));
    }
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "ZeroMQ message bus");
    }
}

// The context's threads start with its first socket, right after this check.
std::shared_ptr<zmq::context_t> make_context() {
    // With descriptors_a_bus_needs at 7, the bus is built only if seven eventfds can be open at
    // once.
    require_free_descriptors(descriptors_a_bus_needs);
    return std::make_shared<zmq::context_t>();
}

}  // namespace

// Members initialise in declaration order: addresses, then the context, then both bus sockets, and
// the pool last, since each needs the ones before it.
MessageBusZMQImpl::MessageBusZMQImpl()
    : router_sock_address_("inproc://route_" + static_cast<std::string>(UID())),
      publish_sock_address_("inproc://publish_" + static_cast<std::string>(UID())),
      context_(make_context()),
      router_socket_(*context_, zmq::socket_type::router),
      publish_socket_(*context_, zmq::socket_type::pub),
      endpoint_sockets_(std::make_shared<EndpointSocketPool>(context_, router_sock_address_,
                                                             publish_sock_address_)) {
    SPDLOG_DEBUG("ZMQ message bus creating...");
    configure_bus_socket(router_socket_);
    configure_bus_socket(publish_socket_);
    SPDLOG_DEBUG("Router socket binding to {}...", router_sock_address_);
    // Both binds happen before any endpoint can exist, since create_endpoint needs a finished bus.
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
        // The identity frame comes before the data frame of the same envelope; consuming it counts
        // as a step, and the data frame comes on the next step.
        if (isit_id(received)) {
            return 1;
        }
        if (message.empty()) {
            // Nothing to deliver, and a receiver could not read it; later frames still route.
            SPDLOG_WARN("Bus dropped an empty frame.");
            return 1;
        }
        SPDLOG_DEBUG("Data was received, bus the message will be resent.");
        // An endpoint made after this cycle began may already have sent this very message.
        take_in_subscription_changes();
        // A blocking send: with both high-water marks set to 0 the PUB socket queues without
        // limit, and the retry only guards a refused send.
        [[maybe_unused]] const auto sent = retry_until_accepted(
            "Bus publish", [&] { return publish_socket_.send(message, zmq::send_flags::none); },
            [] {});
        SPDLOG_TRACE("Bus sent {} bytes.", *sent);
        return 1;
    } catch (const zmq::error_t& error) {
        // Logged and rethrown, so a ZeroMQ failure reaches the caller of step.
        SPDLOG_CRITICAL("{}", error.what());
        throw;
    }
}

MessageEndpoint MessageBusZMQImpl::create_endpoint() {
    // take throws at the endpoint limit before any endpoint object is built.
    auto sockets = endpoint_sockets_->take();
    MessageEndpointZMQ endpoint(std::move(sockets.sub_socket), std::move(sockets.pub_socket),
                                context_, endpoint_sockets_);
    return MessageEndpoint(std::move(endpoint));
}

void MessageBusZMQImpl::update() {
    take_in_subscription_changes();
}

void MessageBusZMQImpl::take_in_subscription_changes() {
    // Acquire pairs with the pool's release, so the commands behind any change counted here are
    // queued before the events query below.
    const auto changes = endpoint_sockets_->subscription_changes().load(std::memory_order_acquire);
    // Several changes since the last check cost a single events query.
    if (changes != subscription_changes_seen_) {
        subscription_changes_seen_ = changes;
        // Asking for its events makes a socket process every command waiting for it.
        [[maybe_unused]] const auto events = publish_socket_.get(zmq::sockopt::events);
    }
}

}  // namespace ryn::core::messaging::impl
