#pragma once

#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/impl/message_endpoint_impl.h>
#include <ryn/core/messaging/messages.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ryn::core::messaging::impl {

// An in-process endpoint's queues; the bus reads the outbox and fills the inbox.
class MessageEndpointCPUImpl : public MessageEndpointImpl {
public:
    MessageEndpointCPUImpl(std::shared_ptr<std::vector<MessageVariant>> messages_to_send,
                           std::shared_ptr<std::vector<MessageVariant>> received_messages);
    MessageEndpointCPUImpl(const MessageEndpointCPUImpl&) = delete;

    void send_message(const MessageVariant& message) override;
    // The inbox is read as a stack: the last delivered message comes out first.
    std::optional<MessageVariant> receive_message() override;

private:
    std::shared_ptr<std::vector<MessageVariant>> messages_to_send_;
    std::shared_ptr<std::vector<MessageVariant>> received_messages_;
    std::mutex mutex_;
};

// Installs an in-process implementation into an endpoint, whose default constructor is
// protected; the bus hands it out moved into a plain MessageEndpoint.
class MessageEndpointCPU : public MessageEndpoint {
public:
    explicit MessageEndpointCPU(std::shared_ptr<MessageEndpointCPUImpl>&& impl);
    MessageEndpointCPU(const MessageEndpointCPU&) = delete;
};

}  // namespace ryn::core::messaging::impl
