#pragma once

#include <ryn/core/messaging/messages.h>

#include <optional>

namespace ryn::core::messaging::impl {

// The transport behind a MessageEndpoint; each bus kind provides one.
class MessageEndpointImpl {
public:
    // One message that the bus delivered to this endpoint, without waiting; empty when none.
    virtual std::optional<MessageVariant> receive_message() = 0;
    // Hands one message to the bus.
    virtual void send_message(const MessageVariant& message) = 0;
    virtual ~MessageEndpointImpl() = default;
};

}  // namespace ryn::core::messaging::impl
