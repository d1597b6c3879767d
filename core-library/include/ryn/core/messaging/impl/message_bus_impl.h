#pragma once

#include <ryn/core/message_endpoint.h>

#include <cstdint>

namespace ryn::core::messaging::impl {

// The router behind a MessageBus; the in-process and the ZeroMQ buses each provide one.
class MessageBusImpl {
public:
    virtual ~MessageBusImpl() = default;
    // One routing step; 0 when nothing was left to route.
    virtual std::uint64_t step() = 0;
    virtual MessageEndpoint create_endpoint() = 0;
    // Collects what the endpoints sent since the last routing cycle.
    virtual void update() {}
};

}  // namespace ryn::core::messaging::impl
