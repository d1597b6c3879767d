/*
 * Keeps a bus's endpoint socket pairs alive across endpoint lifetimes. take reuses an idle pair or
 * opens a new one, up to a limit derived from the context's socket cap. When it reuses a pair,
 * take first drains the frames that arrived while the pair was unsubscribed, then resubscribes it.
 * give_back unsubscribes a pair and parks it. Both bump the change counter after the subscription
 * change, and the bus reads that counter to know its PUB socket must process commands.
 */
#include "endpoint_socket_pool.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <stdexcept>
#include <utility>

#include "socket_options.h"

namespace ryn::core::messaging::impl {

namespace {

// The bus's ROUTER and PUB sockets take two of the context's socket slots, each endpoint two.
constexpr std::size_t bus_sockets = 2;
constexpr std::size_t sockets_per_endpoint = 2;

}  // namespace

// Integer division drops an odd remainder: a cap of 1024 sockets gives (1024 - 2) / 2 = 511
// endpoints.
EndpointSocketPool::EndpointSocketPool(std::shared_ptr<zmq::context_t> context,
                                       std::string router_address, std::string publish_address)
    : context_(std::move(context)),
      router_address_(std::move(router_address)),
      publish_address_(std::move(publish_address)),
      max_endpoints_(
          (static_cast<std::size_t>(context_->get(zmq::ctxopt::max_sockets)) - bus_sockets) /
          sockets_per_endpoint) {}

EndpointSockets EndpointSocketPool::take() {
    std::lock_guard lock(mutex_);
    EndpointSockets sockets;
    if (idle_.empty()) {
        // open_pairs_ counts idle pairs too, but here none are idle, so every open pair is in use.
        if (open_pairs_ == max_endpoints_) {
            throw std::runtime_error(fmt::format(
                "A ZeroMQ message bus holds at most {} endpoints at a time.", max_endpoints_));
        }
        sockets = open_sockets();
        ++open_pairs_;
    } else {
        sockets = std::move(idle_.back());
        idle_.pop_back();
        try {
            // Frames published before the PUB socket took in the unsubscription belong to no
            // one.
            zmq::message_t stale;
            // Drains until a don't-wait receive comes back empty, so the caller never sees a frame
            // published before this take.
            while (sockets.sub_socket.recv(stale, zmq::recv_flags::dontwait)) {
            }
            sockets.sub_socket.set(zmq::sockopt::subscribe, "");
        } catch (...) {
            // The pair has already left idle_ and is destroyed with `sockets` as the exception
            // leaves, so it no longer counts as open.
            --open_pairs_;  // the sockets close on the way out
            throw;
        }
    }
    // Released after the subscribe call, so a bus that acquires the new count finds the subscribe
    // command already queued.
    subscription_changes_.fetch_add(1, std::memory_order_release);
    return sockets;
}

void EndpointSocketPool::give_back(EndpointSockets&& sockets) noexcept {
    std::lock_guard lock(mutex_);
    try {
        // Once the bus's PUB socket processes this unsubscription it stops sending to the parked
        // SUB socket. Frames sent before that point are drained by the next take.
        sockets.sub_socket.set(zmq::sockopt::unsubscribe, "");
        idle_.push_back(std::move(sockets));
    } catch (...) {
        // The sockets close here instead, as they did before this pool existed.
        --open_pairs_;
        return;
    }
    subscription_changes_.fetch_add(1, std::memory_order_release);
}

EndpointSockets EndpointSocketPool::open_sockets() {
    EndpointSockets sockets{zmq::socket_t(*context_, zmq::socket_type::sub),
                            zmq::socket_t(*context_, zmq::socket_type::dealer)};
    configure_bus_socket(sockets.sub_socket);
    configure_bus_socket(sockets.pub_socket);
    // The empty prefix matches every frame.
    sockets.sub_socket.set(zmq::sockopt::subscribe, "");
    SPDLOG_DEBUG("Pub socket connecting to {}...", router_address_);
    // The DEALER connects to the bus's ROUTER and the SUB to its PUB, both at the inproc addresses
    // the bus binds in its constructor.
    sockets.pub_socket.connect(router_address_);
    SPDLOG_DEBUG("Sub socket connecting to {}...", publish_address_);
    sockets.sub_socket.connect(publish_address_);
    return sockets;
}

}  // namespace ryn::core::messaging::impl
