/*
 * Keeps an endpoint's subscriptions, keyed by message type index and receiver, and turns incoming
 * messages into per-subscription queues. receive_message pulls one message from the implementation
 * and adds it to every subscription of its type that lists its sender. unload_messages hands a
 * subscription's queue to the caller and empties it. The sender set, the union of all
 * subscriptions' senders, is the object the in-process bus consults when routing. subscribe adds
 * to it, and unsubscribe and remove_receiver rebuild it in place. The templates are instantiated
 * here only for spike and synaptic-impact messages.
 */
#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/impl/message_endpoint_impl.h>
#include <spdlog/spdlog.h>

#include <cassert>
#include <thread>

namespace ryn::core {

using messaging::message_type_index;
using messaging::MessageVariant;
using messaging::SpikeMessage;
using messaging::SynapticImpactMessage;

// The sender set exists before any implementation is installed, so the in-process bus can take its
// pointer at creation.
MessageEndpoint::MessageEndpoint() : senders_(std::make_shared<SenderSet>()) {}

MessageEndpoint::~MessageEndpoint() = default;

template <typename MessageType>
Subscription<MessageType>& MessageEndpoint::subscribe(const UID& receiver,
                                                      const std::vector<UID>& senders) {
    constexpr std::size_t index = message_type_index<MessageType>;
    SPDLOG_DEBUG("Subscribing {} to the list of senders [{}], message type index = {}...", receiver,
                 senders.size(), index);
    for ([[maybe_unused]] const auto& sender : senders) {
        SPDLOG_TRACE("Sender UID = {}", sender);
    }
    const SubscriptionKey key{index, receiver};
    auto found = subscriptions_.find(key);
    // A moved-from endpoint holds no set and gets a fresh one.
    if (!senders_) {
        senders_ = std::make_shared<SenderSet>();
    }
    // Senders are added even when the subscription already exists and are never removed here;
    // repeated senders collapse in the set.
    senders_->insert(senders.begin(), senders.end());
    if (found != subscriptions_.end()) {
        SPDLOG_TRACE("Existing subscription found, adding senders...");
        auto& subscription = std::get<Subscription<MessageType>>(found->second);
        subscription.add_senders(senders);
        return subscription;
    }
    SPDLOG_TRACE("Existing subscription was not found, creating new subscription...");
    SubscriptionVariant sub_variant{Subscription<MessageType>(receiver, senders)};
    // A subscription's variant index must equal its message type index, since keys and
    // receive_message both compare the two.
    assert(index == sub_variant.index());
    auto inserted = subscriptions_.emplace(key, std::move(sub_variant)).first;
    return std::get<Subscription<MessageType>>(inserted->second);
}

template <typename MessageType>
bool MessageEndpoint::unsubscribe(const UID& receiver) {
    SPDLOG_DEBUG("Unsubscribing {}...", receiver);
    // Erases at most one entry, then rebuilds the set from the remaining subscriptions, so a
    // sender still listed by another subscription stays in it.
    const bool erased = subscriptions_.erase({message_type_index<MessageType>, receiver}) > 0;
    update_senders();
    return erased;
}

template <typename MessageType>
std::vector<MessageType> MessageEndpoint::unload_messages(const UID& receiver_uid) {
    auto found = subscriptions_.find({message_type_index<MessageType>, receiver_uid});
    if (found == subscriptions_.end()) {
        return {};
    }
    auto& subscription = std::get<Subscription<MessageType>>(found->second);
    // Moved out and then cleared, so the subscription is left empty but still usable.
    std::vector<MessageType> messages = std::move(subscription.get_messages());
    subscription.clear_messages();
    return messages;
}

template <typename MessageType>
const Subscription<MessageType>* MessageEndpoint::find_subscription(const UID& receiver) const {
    auto found = subscriptions_.find({message_type_index<MessageType>, receiver});
    if (found == subscriptions_.end()) {
        return nullptr;
    }
    return &std::get<Subscription<MessageType>>(found->second);
}

template Subscription<SpikeMessage>& MessageEndpoint::subscribe<SpikeMessage>(
    const UID&, const std::vector<UID>&);
template Subscription<SynapticImpactMessage>& MessageEndpoint::subscribe<SynapticImpactMessage>(
    const UID&, const std::vector<UID>&);
template bool MessageEndpoint::unsubscribe<SpikeMessage>(const UID&);
template bool MessageEndpoint::unsubscribe<SynapticImpactMessage>(const UID&);
template std::vector<SpikeMessage> MessageEndpoint::unload_messages<SpikeMessage>(const UID&);
template std::vector<SynapticImpactMessage> MessageEndpoint::unload_messages<SynapticImpactMessage>(
    const UID&);
template const Subscription<SpikeMessage>* MessageEndpoint::find_subscription<SpikeMessage>(
    const UID&) const;
template const Subscription<SynapticImpactMessage>*
MessageEndpoint::find_subscription<SynapticImpactMessage>(const UID&) const;

void MessageEndpoint::remove_receiver(const UID& receiver) {
    SPDLOG_DEBUG("Removing receiver {}...", receiver);
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
        // The second part of the key is the receiver, so that receiver's subscriptions of every
        // type are erased.
        if (it->first.second == receiver) {
            it = subscriptions_.erase(it);
        } else {
            ++it;
        }
    }
    update_senders();
}

void MessageEndpoint::update_senders() {
    if (!senders_) {
        senders_ = std::make_shared<SenderSet>();
    }
    SenderSet senders;
    // The old size is only a capacity hint; the rebuilt set holds exactly the senders of the
    // remaining subscriptions.
    senders.reserve(senders_->size());
    for (const auto& [key, subscription] : subscriptions_) {
        std::visit(
            [&senders](const auto& alternative) {
                const auto& subscribed = alternative.get_senders();
                senders.insert(subscribed.begin(), subscribed.end());
            },
            subscription);
    }
    // The set object stays the same: the in-process bus keeps observing it.
    *senders_ = std::move(senders);
}

void MessageEndpoint::send_message(const MessageVariant& message) {
    SPDLOG_TRACE("Sending message from {}, index = {}...", get_header(message).sender_uid_,
                 message.index());
    impl_->send_message(message);
}

bool MessageEndpoint::receive_message() {
    SPDLOG_DEBUG("Receiving message...");
    auto received = impl_->receive_message();
    if (!received) {
        SPDLOG_TRACE("No message received.");
        return false;
    }
    const MessageVariant& message = *received;
    const UID sender = get_header(message).sender_uid_;
    const std::size_t type_index = message.index();
    SPDLOG_TRACE("Subscription count = {}.", subscriptions_.size());
    // Every subscription of the message's type is checked, so one message can land in several
    // receivers' queues. When none matches, the message is still consumed and true is returned.
    for (auto& [key, subscription] : subscriptions_) {
        if (subscription.index() != type_index) {
            SPDLOG_TRACE(
                "Subscription message type index does not match the message type index [{} != "
                "{}].",
                subscription.index(), type_index);
            continue;
        }
        std::visit(
            [&](auto& alternative) {
                using MessageType =
                    typename std::remove_reference_t<decltype(alternative)>::MessageType;
                SPDLOG_TRACE("Adding message to subscription, checking sender UID: {}.", sender);
                if (!alternative.has_sender(sender)) {
                    SPDLOG_TRACE("Subscription has not sender UID: {}.", sender);
                    return;
                }
                SPDLOG_TRACE("Subscription has sender with UID {}.", sender);
                // Each matching subscription receives its own copy.
                alternative.add_message(std::get<MessageType>(message));
                SPDLOG_TRACE(
                    "Message with type index {} was added in the subscription to "
                    "sender {}.",
                    type_index, sender);
            },
            subscription);
    }
    return true;
}

std::size_t MessageEndpoint::receive_all_messages(const std::chrono::milliseconds& sleep_duration) {
    std::size_t count = 0;
    // Loops until the implementation has nothing pending, and a zero duration means no pause.
    // Example: three pending messages with 5 ms give a count of 3 and about 15 ms of sleep.
    while (receive_message()) {
        ++count;
        if (sleep_duration > std::chrono::milliseconds::zero()) {
            std::this_thread::sleep_for(sleep_duration);
        }
    }
    return count;
}

UID MessageEndpoint::get_receiver_uid(const SubscriptionVariant& subscription) {
    return std::visit([](const auto& alternative) { return alternative.get_receiver_uid(); },
                      subscription);
}

MessageEndpoint::SubscriptionKey MessageEndpoint::get_subscription_key(
    const SubscriptionVariant& subscription) {
    // Built like the map's keys: variant index first, receiver second.
    return {subscription.index(), get_receiver_uid(subscription)};
}

bool operator<(const MessageEndpoint::SubscriptionVariant& sv1,
               const MessageEndpoint::SubscriptionVariant& sv2) {
    // Orders by receiver UID only, so two subscriptions of different types for one receiver
    // compare as equivalent.
    return MessageEndpoint::get_receiver_uid(sv1) < MessageEndpoint::get_receiver_uid(sv2);
}

}  // namespace ryn::core
