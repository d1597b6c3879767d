#pragma once

#include <ryn/core/messaging/messages.h>
#include <ryn/core/subscription.h>
#include <ryn/core/uid.h>

#include <boost/mp11/algorithm.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace ryn::core {

namespace messaging::impl {
class MessageEndpointImpl;
}

// A component's mailbox on a message bus: it sends messages to the bus, takes the messages
// the bus delivered to it, and files them into its subscriptions (one per message type and
// receiver). Endpoints are made only by buses.
class MessageEndpoint {
public:
    // One alternative per message type, in the order of MessageVariant.
    using SubscriptionVariant =
        boost::mp11::mp_rename<boost::mp11::mp_transform<Subscription, messaging::AllMessages>,
                               std::variant>;
    // (message type index, receiver)
    using SubscriptionKey = std::pair<std::size_t, UID>;
    using SubscriptionContainer = std::map<SubscriptionKey, SubscriptionVariant>;
    using SenderSet = std::unordered_set<UID, uid_hash>;

    MessageEndpoint(MessageEndpoint&& other) noexcept = default;
    MessageEndpoint(const MessageEndpoint&) = delete;
    MessageEndpoint& operator=(const MessageEndpoint&) = delete;
    MessageEndpoint& operator=(MessageEndpoint&&) = delete;
    virtual ~MessageEndpoint();

    // Creates the receiver's subscription to MessageType or adds the senders to it.
    template <typename MessageType>
    Subscription<MessageType>& subscribe(const UID& receiver, const std::vector<UID>& senders);
    // Whether a subscription was erased; the sender set is recomputed either way.
    template <typename MessageType>
    bool unsubscribe(const UID& receiver);
    // Moves the subscription's messages out, in filing order; empty without a subscription.
    template <typename MessageType>
    std::vector<MessageType> unload_messages(const UID& receiver_uid);
    // The receiver's subscription to MessageType, or null when it has none.
    template <typename MessageType>
    const Subscription<MessageType>* find_subscription(const UID& receiver) const;
    void remove_receiver(const UID& receiver);

    void send_message(const messaging::MessageVariant& message);
    // Files one delivered message into every subscription of its type that accepts its sender;
    // false when nothing was delivered.
    bool receive_message();
    // Receives until nothing is delivered, pausing after each message; counts messages taken,
    // filed or not.
    std::size_t receive_all_messages(const std::chrono::milliseconds& sleep_duration);

    const SubscriptionContainer& get_endpoint_subscriptions() const { return subscriptions_; }
    // The in-process bus observes this set object to decide what to deliver here.
    std::weak_ptr<SenderSet> get_senders_ptr() { return senders_; }

    static UID get_receiver_uid(const SubscriptionVariant& subscription);
    static SubscriptionKey get_subscription_key(const SubscriptionVariant& subscription);

protected:
    MessageEndpoint();

    std::shared_ptr<messaging::impl::MessageEndpointImpl> impl_;

private:
    void update_senders();

    SubscriptionContainer subscriptions_;
    std::shared_ptr<SenderSet> senders_;
};

// Orders by receiver only: subscriptions of one receiver to different types are equivalent.
bool operator<(const MessageEndpoint::SubscriptionVariant& sv1,
               const MessageEndpoint::SubscriptionVariant& sv2);

}  // namespace ryn::core
