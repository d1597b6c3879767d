/*
 * Tests a message endpoint on an in-process CPU bus. Subscriptions are keyed by message type index
 * and receiver UID, and the endpoint keeps a shared sender set that the bus consults when it
 * decides what to deliver. Received messages are filed into every subscription whose type and
 * sender list match. Each fixture test sends through one endpoint, routes the bus, drains the
 * tested endpoint with receive_all_messages, and only then takes filed messages out with
 * unload_messages. Further tests cover removal by receiver, moving an endpoint, the static key
 * helpers and the exact log lines.
 */
#include <gtest/gtest.h>
#include <ryn/core/message_bus.h>
#include <ryn/core/message_endpoint.h>

#include <chrono>
#include <string>
#include <vector>

#include "log_capture.h"
#include "messaging_test_support.h"

namespace ryn::core {
namespace {

using messaging::MessageVariant;
using messaging::SpikeMessage;
using messaging::SynapticImpactMessage;
using testing::fixed_uid;
using testing::impact_message;
using testing::spike;
using testing::text;

using SenderSet = MessageEndpoint::SenderSet;

// Fixed identifiers for receivers (R, R2) and senders (A, B, S). Their byte values decide the
// order of subscription keys: higher bytes sort first within a type, so R2 comes before R, and
// later tests rely on this.
const UID R = fixed_uid(0x50);
const UID R2 = fixed_uid(0x60);
const UID A = fixed_uid(0x10);
const UID B = fixed_uid(0x20);
const UID S = fixed_uid(0x30);

// An in-process bus with a sending endpoint and a receiving one under test.
class MessageEndpointTest : public ::testing::Test {
protected:
    // Sends through the other endpoint and runs one routing cycle. The message then waits on the
    // tested endpoint's side until a receive call takes it in and files it.
    void deliver(const MessageVariant& message) {
        sender_.send_message(message);
        bus_->route_messages();
    }

    // Members initialize in declaration order, so the bus exists before either endpoint is created
    // from it.
    std::shared_ptr<MessageBus> bus_ = MessageBus::construct_cpu_bus();
    MessageEndpoint sender_ = bus_->create_endpoint();
    // The bus forwards to this endpoint only messages whose sender is in its sender set, so every
    // test subscribes before it delivers.
    MessageEndpoint endpoint_ = bus_->create_endpoint();
};

// A second subscribe for the same type and receiver returns the same subscription object and
// merges the two sender lists. The spike filed before it stays in place and is still unloaded
// afterwards.
TEST_F(MessageEndpointTest, SubscribingTwiceExtendsOneSubscriptionAndKeepsItsMessages) {
    auto& first = endpoint_.subscribe<SpikeMessage>(R, {A});
    deliver(spike(A, 1, {4}));
    // A zero timeout drains whatever is waiting and returns how many messages were taken, here 1.
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(0)), 1u);
    auto& second = endpoint_.subscribe<SpikeMessage>(R, {B});
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.get_senders(), (SenderSet{A, B}));
    EXPECT_EQ(endpoint_.get_endpoint_subscriptions().size(), 1u);
    EXPECT_EQ(endpoint_.unload_messages<SpikeMessage>(R),
              (std::vector<SpikeMessage>{spike(A, 1, {4})}));
}

// Unsubscribe removes only the key for that type and receiver. The second call returns false
// because nothing of that key is left, and the sender set shrinks to the senders of the remaining
// subscription, {B}.
TEST_F(MessageEndpointTest, UnsubscribeErasesOnlyThatMessageType) {
    endpoint_.subscribe<SpikeMessage>(R, {A});
    endpoint_.subscribe<SynapticImpactMessage>(R, {B});
    EXPECT_TRUE(endpoint_.unsubscribe<SpikeMessage>(R));
    EXPECT_FALSE(endpoint_.unsubscribe<SpikeMessage>(R));
    EXPECT_EQ(endpoint_.find_subscription<SpikeMessage>(R), nullptr);
    ASSERT_NE(endpoint_.find_subscription<SynapticImpactMessage>(R), nullptr);
    EXPECT_EQ(endpoint_.find_subscription<SynapticImpactMessage>(R)->get_senders(), SenderSet{B});
    EXPECT_EQ(*endpoint_.get_senders_ptr().lock(), SenderSet{B});
}

TEST_F(MessageEndpointTest, UnloadHandsMessagesOutOnceInFilingOrder) {
    // Unloading from a receiver with no subscription yields an empty vector instead of failing.
    EXPECT_TRUE(endpoint_.unload_messages<SpikeMessage>(R).empty());
    endpoint_.subscribe<SpikeMessage>(R, {A});
    for (Step t = 1; t <= 3; ++t) {
        sender_.send_message(spike(A, t));
    }
    bus_->route_messages();
    endpoint_.receive_all_messages(std::chrono::milliseconds(0));
    const std::vector<SpikeMessage> expected{spike(A, 1), spike(A, 2), spike(A, 3)};
    // Three spikes sent before one routing cycle come out in send order, and a second unload is
    // empty because the first one emptied the store. The subscription and its senders remain.
    EXPECT_EQ(endpoint_.unload_messages<SpikeMessage>(R), expected);
    EXPECT_TRUE(endpoint_.unload_messages<SpikeMessage>(R).empty());
    EXPECT_EQ(endpoint_.find_subscription<SpikeMessage>(R)->get_senders(), SenderSet{A});
}

// receive_all_messages counts every message taken from the bus, including ones that no
// subscription files: 2 are received here but only 1 spike is stored.
TEST_F(MessageEndpointTest, MessagesNoSubscriptionTakesAreReceivedCountedAndDropped) {
    // The sender set holds A through the spike subscription, so the bus delivers A's
    // synaptic-impact message, which no subscription files.
    endpoint_.subscribe<SpikeMessage>(R, {A});
    deliver(impact_message(A, 1));
    deliver(spike(A, 2));
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(0)), 2u);
    EXPECT_EQ(endpoint_.unload_messages<SpikeMessage>(R).size(), 1u);
    EXPECT_TRUE(endpoint_.unload_messages<SynapticImpactMessage>(R).empty());
}

// With nothing delivered, the call returns at once instead of waiting the 10 s timeout. The check
// only requires it to finish under 5 s, well below that timeout.
TEST_F(MessageEndpointTest, ReceiveAllWithNothingDeliveredReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(10000)), 0u);
    EXPECT_FALSE(endpoint_.receive_message());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The timeout works as a pause after each received message: two messages with 30 ms each take at
// least 60 ms in total.
TEST_F(MessageEndpointTest, ReceiveAllPausesAfterEachMessage) {
    endpoint_.subscribe<SpikeMessage>(R, {A});
    deliver(spike(A, 1));
    deliver(spike(A, 2));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(30)), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// A spike from S is filed into each spike subscription that lists S, which are the first three
// receivers. It is not filed for the receiver that lists only A. It is also not filed into the
// synaptic-impact subscription of the first receiver, even though that one lists S, because the
// type has to match as well.
TEST_F(MessageEndpointTest, OneMessageIsFiledIntoEverySubscriptionThatListsItsSender) {
    const UID others[] = {fixed_uid(1), fixed_uid(2), fixed_uid(3), fixed_uid(4)};
    endpoint_.subscribe<SpikeMessage>(others[0], {S});
    endpoint_.subscribe<SpikeMessage>(others[1], {A, S});
    endpoint_.subscribe<SpikeMessage>(others[2], {S, B});
    endpoint_.subscribe<SpikeMessage>(others[3], {A});
    endpoint_.subscribe<SynapticImpactMessage>(others[0], {S});
    deliver(spike(S, 7, {1, 2}));
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(0)), 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(endpoint_.unload_messages<SpikeMessage>(others[i]),
                  (std::vector<SpikeMessage>{spike(S, 7, {1, 2})}))
            << i;
    }
    EXPECT_TRUE(endpoint_.unload_messages<SpikeMessage>(others[3]).empty());
    EXPECT_TRUE(endpoint_.unload_messages<SynapticImpactMessage>(others[0]).empty());
}

// remove_receiver erases R's subscriptions of every type, here the two adjacent entries where the
// spike keys end and the impact keys begin. The sender set is then rebuilt from the subscriptions
// that are left. Removing an unknown receiver (R2) changes nothing.
TEST_F(MessageEndpointTest, RemoveReceiverErasesNeighbouringSubscriptionsOfBothTypes) {
    // Keys run by type, then by descending identifier bytes: R's spike subscription is the
    // last spike entry and its synaptic-impact subscription the first synaptic-impact entry.
    const UID high = fixed_uid(0x90);
    const UID low = fixed_uid(0x05);
    endpoint_.subscribe<SpikeMessage>(high, {A});
    endpoint_.subscribe<SpikeMessage>(R, {A});
    endpoint_.subscribe<SynapticImpactMessage>(R, {B});
    endpoint_.subscribe<SynapticImpactMessage>(low, {S});
    // Each key is {message type index, receiver UID}, and iterating the subscriptions visits them
    // in key order.
    std::vector<MessageEndpoint::SubscriptionKey> keys;
    for (const auto& [key, subscription] : endpoint_.get_endpoint_subscriptions()) {
        keys.push_back(key);
    }
    ASSERT_EQ(keys,
              (std::vector<MessageEndpoint::SubscriptionKey>{{0, high}, {0, R}, {1, R}, {1, low}}));

    endpoint_.remove_receiver(R);
    keys.clear();
    for (const auto& [key, subscription] : endpoint_.get_endpoint_subscriptions()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<MessageEndpoint::SubscriptionKey>{{0, high}, {1, low}}));
    EXPECT_EQ(*endpoint_.get_senders_ptr().lock(), (SenderSet{A, S}));
    endpoint_.remove_receiver(R2);
    EXPECT_EQ(endpoint_.get_endpoint_subscriptions().size(), 2u);
}

TEST_F(MessageEndpointTest, SenderSetFollowsRemovalsAndTheBusStopsDelivering) {
    // The weak pointer is taken before any subscription exists and keeps following the same set
    // object through every addition and removal.
    auto senders = endpoint_.get_senders_ptr();
    endpoint_.subscribe<SpikeMessage>(R, {A});
    endpoint_.subscribe<SpikeMessage>(R2, {A, B});
    EXPECT_EQ(*senders.lock(), (SenderSet{A, B}));
    endpoint_.remove_receiver(R2);
    EXPECT_EQ(*senders.lock(), SenderSet{A});
    endpoint_.unsubscribe<SpikeMessage>(R);
    EXPECT_TRUE(senders.lock()->empty());
    EXPECT_EQ(senders.lock(), endpoint_.get_senders_ptr().lock()) << "the set object is kept";
    // Once the set is empty, messages from A and B are no longer delivered, so nothing is
    // received.
    deliver(spike(A, 1));
    deliver(spike(B, 1));
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(0)), 0u);
}

// Removing a sender through the subscription object leaves the endpoint's sender set unchanged, so
// A's spike is still delivered and counted but is not filed.
TEST_F(MessageEndpointTest, SenderRemovedFromASubscriptionIsStillDeliveredButNotFiled) {
    endpoint_.subscribe<SpikeMessage>(R, {A}).remove_sender(A);
    EXPECT_EQ(*endpoint_.get_senders_ptr().lock(), SenderSet{A});
    deliver(spike(A, 1));
    EXPECT_EQ(endpoint_.receive_all_messages(std::chrono::milliseconds(0)), 1u);
    EXPECT_TRUE(endpoint_.unload_messages<SpikeMessage>(R).empty());
    // An unsubscribe call brings the set back in line with the subscriptions, even for a type that
    // had no subscription, and the set is then empty.
    endpoint_.unsubscribe<SynapticImpactMessage>(R);
    EXPECT_TRUE(endpoint_.get_senders_ptr().lock()->empty());
}

// Moving an endpoint carries over its subscriptions, its bus connection and the sender set object
// itself. The source is left with no subscriptions, and its weak pointer has expired.
TEST_F(MessageEndpointTest, MovingKeepsSubscriptionsTransportAndSenderSet) {
    endpoint_.subscribe<SpikeMessage>(R, {A});
    const auto senders = endpoint_.get_senders_ptr().lock();
    MessageEndpoint moved(std::move(endpoint_));
    EXPECT_EQ(moved.get_senders_ptr().lock(), senders);
    EXPECT_EQ(moved.get_endpoint_subscriptions().size(), 1u);
    EXPECT_TRUE(endpoint_.get_endpoint_subscriptions().empty());
    EXPECT_TRUE(endpoint_.get_senders_ptr().expired());
    // The moved endpoint still receives, which shows that the bus observes the moved sender set.
    deliver(spike(A, 3));
    EXPECT_EQ(moved.receive_all_messages(std::chrono::milliseconds(0)), 1u);
    EXPECT_EQ(moved.unload_messages<SpikeMessage>(R), (std::vector<SpikeMessage>{spike(A, 3)}));

    // A moved-from endpoint gets a sender set of its own, which no bus observes.
    endpoint_.subscribe<SpikeMessage>(R, {B});
    EXPECT_EQ(*endpoint_.get_senders_ptr().lock(), SenderSet{B});
}

// The static helpers build the key {variant index of the subscription type, receiver}. Ordering of
// subscription variants looks only at receivers, so two variants with the same receiver and
// different types are each not less than the other.
TEST(MessageEndpointStatics, KeyAndReceiverOfASubscriptionVariant) {
    const MessageEndpoint::SubscriptionVariant spike_subscription{
        Subscription<SpikeMessage>(R, {})};
    const MessageEndpoint::SubscriptionVariant impact_subscription{
        Subscription<SynapticImpactMessage>(R2, {A})};
    EXPECT_EQ(MessageEndpoint::get_receiver_uid(spike_subscription), R);
    EXPECT_EQ(MessageEndpoint::get_subscription_key(spike_subscription),
              (MessageEndpoint::SubscriptionKey{0, R}));
    EXPECT_EQ(MessageEndpoint::get_subscription_key(impact_subscription),
              (MessageEndpoint::SubscriptionKey{1, R2}));
    // Receivers only, in identifier order: R2's bytes are higher, so R2 < R.
    EXPECT_TRUE(impact_subscription < spike_subscription);
    EXPECT_FALSE(spike_subscription < impact_subscription);
    const MessageEndpoint::SubscriptionVariant same_receiver{
        Subscription<SynapticImpactMessage>(R, {})};
    EXPECT_FALSE(same_receiver < spike_subscription);
    EXPECT_FALSE(spike_subscription < same_receiver);
}

TEST_F(MessageEndpointTest, LogsSubscriptionAndFiling) {
    // The capture records "level text" lines in order. Subscribing logs the sender count in
    // brackets and the type index, then each sender, then whether an existing subscription was
    // found. Receiving logs the subscription count and, for each subscription, either a type
    // mismatch or the sender check and filing.
    testing::LogCapture log;
    endpoint_.subscribe<SpikeMessage>(R, {A, B});
    endpoint_.subscribe<SpikeMessage>(R, {});
    endpoint_.subscribe<SynapticImpactMessage>(R2, {A});
    sender_.send_message(spike(A, 1));
    bus_->route_messages();
    endpoint_.receive_all_messages(std::chrono::milliseconds(0));
    endpoint_.unsubscribe<SpikeMessage>(R2);
    endpoint_.remove_receiver(R);

    // The text form of each UID, as it appears in the log messages.
    const std::string r = text(R);
    const std::string a = text(A);
    const std::string expected =
        "debug Subscribing " + r +
        " to the list of senders [2], message type index = 0...\n"
        "trace Sender UID = " +
        a +
        "\n"
        "trace Sender UID = " +
        text(B) +
        "\n"
        "trace Existing subscription was not found, creating new subscription...\n"
        "debug Subscribing " +
        r +
        " to the list of senders [0], message type index = 0...\n"
        "trace Existing subscription found, adding senders...\n"
        "debug Subscribing " +
        text(R2) +
        " to the list of senders [1], message type index = 1...\n"
        "trace Sender UID = " +
        a +
        "\n"
        "trace Existing subscription was not found, creating new subscription...\n"
        "trace Sending message from " +
        a +
        ", index = 0...\n"
        "trace Message with type index = 0 was sent\n"
        "debug Message routing cycle started.\n"
        "debug Receiving message...\n"
        "trace Subscription count = 2.\n"
        "trace Adding message to subscription, checking sender UID: " +
        a +
        ".\n"
        "trace Subscription has sender with UID " +
        a +
        ".\n"
        "trace Message with type index 0 was added in the subscription to sender " +
        a +
        ".\n"
        "trace Subscription message type index does not match the message type index [1 != 0].\n"
        "debug Receiving message...\n"
        "trace No message received.\n"
        "debug Unsubscribing " +
        text(R2) +
        "...\n"
        "debug Removing receiver " +
        r + "...\n";
    EXPECT_EQ(log.text(), expected);
}

// The capture starts after both subscriptions exist, so it holds only the delivery and the
// receive. B's spike is checked against R2's subscription first, where B is listed and the spike
// is filed, and then against R's, where B is missing.
TEST_F(MessageEndpointTest, LogsASenderThatASubscriptionDoesNotList) {
    endpoint_.subscribe<SpikeMessage>(R, {A});
    endpoint_.subscribe<SpikeMessage>(R2, {B});
    testing::LogCapture log;
    deliver(spike(B, 1));
    endpoint_.receive_message();
    // R2's bytes are higher, so its subscription comes first.
    const std::string b = text(B);
    EXPECT_NE(log.text().find("trace Subscription has sender with UID " + b +
                              ".\n"
                              "trace Message with type index 0 was added in the subscription to "
                              "sender " +
                              b +
                              ".\n"
                              "trace Adding message to subscription, checking sender UID: " +
                              b +
                              ".\n"
                              "trace Subscription has not sender UID: " +
                              b + ".\n"),
              std::string::npos)
        << log.text();
}

}  // namespace
}  // namespace ryn::core
