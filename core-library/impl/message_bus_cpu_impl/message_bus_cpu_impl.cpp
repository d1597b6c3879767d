/*
 * Routes messages between in-process endpoints in two phases. update moves every live endpoint's
 * outbox onto one shared queue and drops entries whose outbox has expired. Each step then pops one
 * message from the back of that queue and copies it into the inbox of each endpoint whose sender
 * set contains the message's sender. The bus holds only weak references to the queues and sender
 * sets.
 */
#include "message_bus_cpu_impl.h"

#include <spdlog/spdlog.h>

#include <iterator>

#include "message_endpoint_cpu_impl.h"

namespace ryn::core::messaging::impl {

MessageBusCPUImpl::MessageBusCPUImpl() {
    SPDLOG_DEBUG("CPU message bus creating...");
}

MessageEndpoint MessageBusCPUImpl::create_endpoint() {
    std::lock_guard lock(mutex_);
    auto outbox = std::make_shared<MessageQueue>();
    auto inbox = std::make_shared<MessageQueue>();
    MessageEndpointCPU endpoint(std::make_shared<MessageEndpointCPUImpl>(outbox, inbox));
    // Storing the sender set pointer lets later subscribe calls on the returned endpoint change
    // routing without going through the bus.
    endpoint_data_.emplace_back(outbox, inbox, endpoint.get_senders_ptr());
    // The move keeps the implementation and the sender set object the bus refers to.
    return MessageEndpoint(std::move(endpoint));
}

void MessageBusCPUImpl::update() {
    std::lock_guard lock(mutex_);
    for (auto entry = endpoint_data_.begin(); entry != endpoint_data_.end();) {
        auto outbox = std::get<0>(*entry).lock();
        if (!outbox) {
            // An entry is erased only when its outbox has expired, even if its inbox or sender set
            // is still reachable.
            entry = endpoint_data_.erase(entry);
            continue;
        }
        messages_to_route_.insert(messages_to_route_.end(),
                                  std::make_move_iterator(outbox->begin()),
                                  std::make_move_iterator(outbox->end()));
        outbox->clear();
        ++entry;
    }
}

std::uint64_t MessageBusCPUImpl::step() {
    std::lock_guard lock(mutex_);
    if (messages_to_route_.empty()) {
        return 0;
    }
    // Taken from the back, so messages collected in one update leave in reverse order: with A then
    // B collected, B is routed first.
    const MessageVariant message = std::move(messages_to_route_.back());
    messages_to_route_.pop_back();
    const UID sender = get_header(message).sender_uid_;
    for (const auto& [weak_outbox, weak_inbox, weak_senders] : endpoint_data_) {
        auto inbox = weak_inbox.lock();
        auto senders = weak_senders.lock();
        // An entry whose sender set has expired receives nothing, even while its inbox lives.
        if (inbox && senders && senders->contains(sender)) {
            inbox->push_back(message);
        }
    }
    return 1;
}

}  // namespace ryn::core::messaging::impl
