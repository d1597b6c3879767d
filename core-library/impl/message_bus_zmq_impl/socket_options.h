#pragma once

#include <zmq.hpp>

namespace ryn::core::messaging::impl {

// Queues without limit, like the in-process bus: at a high-water mark a don't-wait send would
// be refused forever and the publisher would drop messages silently. Linger 0 lets a context
// end at once whatever its sockets still hold, so teardown order never blocks.
inline void configure_bus_socket(zmq::socket_t& socket) {
    socket.set(zmq::sockopt::sndhwm, 0);
    socket.set(zmq::sockopt::rcvhwm, 0);
    socket.set(zmq::sockopt::linger, 0);
}

}  // namespace ryn::core::messaging::impl
