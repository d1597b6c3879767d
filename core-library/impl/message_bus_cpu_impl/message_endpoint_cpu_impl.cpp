/*
 * Gives an in-process endpoint its two queues, both shared with the bus. send_message appends a
 * copy to the outbox that the bus's update drains. receive_message pops the newest message from
 * the inbox that the bus's step fills.
 */
#include "message_endpoint_cpu_impl.h"

#include <spdlog/spdlog.h>

namespace ryn::core::messaging::impl {

MessageEndpointCPUImpl::MessageEndpointCPUImpl(
    std::shared_ptr<std::vector<MessageVariant>> messages_to_send,
    std::shared_ptr<std::vector<MessageVariant>> received_messages)
    : messages_to_send_(std::move(messages_to_send)),
      received_messages_(std::move(received_messages)) {
    SPDLOG_DEBUG("CPU message endpoint creating...");
}

void MessageEndpointCPUImpl::send_message(const MessageVariant& message) {
    std::lock_guard lock(mutex_);
    messages_to_send_->push_back(message);
    SPDLOG_TRACE("Message with type index = {} was sent", message.index());
}

std::optional<MessageVariant> MessageEndpointCPUImpl::receive_message() {
    std::lock_guard lock(mutex_);
    // An empty inbox yields nullopt rather than an error, so callers can poll until nothing is
    // left.
    if (received_messages_->empty()) {
        return std::nullopt;
    }
    std::optional<MessageVariant> message(std::move(received_messages_->back()));
    received_messages_->pop_back();
    return message;
}

// The impl is assigned in the body because MessageEndpoint's default constructor runs first and
// creates the sender set.
MessageEndpointCPU::MessageEndpointCPU(std::shared_ptr<MessageEndpointCPUImpl>&& impl) {
    impl_ = std::move(impl);
}

}  // namespace ryn::core::messaging::impl
