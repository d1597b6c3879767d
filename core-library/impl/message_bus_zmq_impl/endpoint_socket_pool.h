#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <zmq.hpp>

namespace ryn::core::messaging::impl {

// The two sockets of one endpoint: it receives on the SUB socket and sends on the DEALER socket.
struct EndpointSockets {
    zmq::socket_t sub_socket;
    zmq::socket_t pub_socket;
};

// Hands out the connected sockets of a bus's endpoints and takes them back when an endpoint
// ends. A closed socket stays in its context until the bus's own sockets have processed its
// disconnection, which they do only when they route; so a destroyed endpoint's sockets are not
// closed but kept, connected and unsubscribed, for the next endpoint. Endpoint churn then needs
// no socket beyond the most endpoints alive at once.
class EndpointSocketPool {
public:
    EndpointSocketPool(std::shared_ptr<zmq::context_t> context, std::string router_address,
                       std::string publish_address);
    EndpointSocketPool(const EndpointSocketPool&) = delete;
    EndpointSocketPool& operator=(const EndpointSocketPool&) = delete;

    // Sockets connected to the bus and subscribed to everything, with nothing published before
    // this call pending; throws std::runtime_error naming the limit when the bus already has
    // `max_endpoints()` endpoints.
    EndpointSockets take();
    // Unsubscribes the SUB socket and keeps both sockets for a later `take`.
    void give_back(EndpointSockets&& sockets) noexcept;

    // How many endpoints the context's socket slots allow besides the bus's own two sockets.
    std::size_t max_endpoints() const { return max_endpoints_; }
    // Grows whenever a SUB socket subscribes or unsubscribes: the bus's PUB socket learns of
    // the change only when it processes its commands, which it must do before it publishes
    // again (the counter is released after the change, so an acquiring reader that sees the
    // new value finds the change's commands queued at the PUB socket).
    const std::atomic<std::uint64_t>& subscription_changes() const { return subscription_changes_; }

private:
    EndpointSockets open_sockets();

    std::shared_ptr<zmq::context_t> context_;
    std::string router_address_;
    std::string publish_address_;
    std::size_t max_endpoints_;
    std::mutex mutex_;
    std::vector<EndpointSockets> idle_;  // guarded by mutex_, as is open_pairs_
    std::size_t open_pairs_ = 0;
    std::atomic<std::uint64_t> subscription_changes_{0};
};

}  // namespace ryn::core::messaging::impl
