/*
 * Tests the in-process message bus: endpoints send messages, route_messages moves everything sent
 * since the last cycle to each endpoint whose subscription names the sender, and each endpoint
 * then receives and unloads messages by type and receiver identifier. The tests fix delivery
 * order, which endpoints get copies, how destroyed endpoints and late subscriptions are treated,
 * what the routing count includes, and how construction and moving handle a missing
 * implementation. Routing must happen before receiving, and receiving before unloading.
 */
#include <gtest/gtest.h>
#include <ryn/core/message_bus.h>
#include <ryn/core/messaging/impl/message_bus_impl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "messaging_test_support.h"

namespace ryn::core {
namespace {

using messaging::SpikeMessage;
using messaging::SynapticImpactMessage;
using testing::fixed_uid;
using testing::impact_message;
using testing::spike;

// Zero wait for receive_all_messages, so a receive only collects what routing already delivered.
constexpr std::chrono::milliseconds no_pause{0};

// R is the receiving identifier that subscriptions and unloads are keyed on; A and B are sending
// identifiers.
const UID R = fixed_uid(0x50);
const UID A = fixed_uid(0x10);
const UID B = fixed_uid(0x20);

// Receives everything pending on `endpoint` and unloads R's spike messages.
std::vector<SpikeMessage> received_by_r(MessageEndpoint& endpoint) {
    // Unloading sees only what this receive moved in, so receiving must come first.
    endpoint.receive_all_messages(no_pause);
    return endpoint.unload_messages<SpikeMessage>(R);
}

class InProcessBusTest : public ::testing::Test {
protected:
    // Each test gets a fresh bus, so no routed messages or endpoints carry over.
    std::shared_ptr<MessageBus> bus_ = MessageBus::construct_bus();
};

TEST_F(InProcessBusTest, RoutingNothingCountsZero) {
    EXPECT_EQ(bus_->route_messages(), 0u);
    auto endpoint = bus_->create_endpoint();
    endpoint.subscribe<SpikeMessage>(R, {A});
    // A subscription alone routes nothing; the count is of messages, not subscribers.
    EXPECT_EQ(bus_->route_messages(), 0u);
    EXPECT_EQ(bus_->step(), 0u);
}

TEST_F(InProcessBusTest, DeliversGroupedBySendingEndpointInCreationAndSendOrder) {
    auto a = bus_->create_endpoint();
    auto b = bus_->create_endpoint();
    auto r = bus_->create_endpoint();
    r.subscribe<SpikeMessage>(R, {A, B});
    a.send_message(spike(A, 1));
    b.send_message(spike(B, 1));
    a.send_message(spike(A, 2));
    EXPECT_EQ(bus_->route_messages(), 3u);
    // a's two messages come before b's one although b sent between them: batches are grouped by
    // sending endpoint in creation order, then by send order.
    EXPECT_EQ(received_by_r(r), (std::vector<SpikeMessage>{spike(A, 1), spike(A, 2), spike(B, 1)}));
}

TEST_F(InProcessBusTest, ALaterCycleIsReceivedBeforeAnEarlierOneStillWaiting) {
    auto a = bus_->create_endpoint();
    auto r = bus_->create_endpoint();
    r.subscribe<SpikeMessage>(R, {A});
    a.send_message(spike(A, 1));
    a.send_message(spike(A, 2));
    EXPECT_EQ(bus_->route_messages(), 2u);
    a.send_message(spike(A, 3));
    a.send_message(spike(A, 4));
    EXPECT_EQ(bus_->route_messages(), 2u);
    // Both cycles wait unreceived; the receive yields the second cycle's 3 and 4 ahead of the
    // first cycle's 1 and 2.
    EXPECT_EQ(received_by_r(r),
              (std::vector<SpikeMessage>{spike(A, 3), spike(A, 4), spike(A, 1), spike(A, 2)}));
}

TEST_F(InProcessBusTest, DeliversOnlyWhereTheSenderIsWantedCountingEveryMessage) {
    auto sender = bus_->create_endpoint();
    auto wants_a = bus_->create_endpoint();
    auto wants_b = bus_->create_endpoint();
    wants_a.subscribe<SpikeMessage>(R, {A});
    wants_b.subscribe<SpikeMessage>(R, {B});
    sender.send_message(spike(A, 1));
    sender.send_message(spike(fixed_uid(0x99), 1));
    // The message from 0x99 has no subscriber but still counts, so the routing count is of sent
    // messages, not deliveries.
    EXPECT_EQ(bus_->route_messages(), 2u);
    EXPECT_EQ(wants_a.receive_all_messages(no_pause), 1u);
    EXPECT_EQ(wants_b.receive_all_messages(no_pause), 0u);
    // The sender subscribed to nothing, so it receives nothing back.
    EXPECT_EQ(sender.receive_all_messages(no_pause), 0u);
}

TEST_F(InProcessBusTest, AnEndpointReceivesItsOwnMessagesWhenItWantsTheirSender) {
    auto endpoint = bus_->create_endpoint();
    endpoint.subscribe<SpikeMessage>(R, {A});
    endpoint.send_message(spike(A, 1));
    bus_->route_messages();
    EXPECT_EQ(received_by_r(endpoint), (std::vector<SpikeMessage>{spike(A, 1)}));
}

TEST_F(InProcessBusTest, EachAcceptingEndpointGetsItsOwnCopy) {
    auto sender = bus_->create_endpoint();
    auto first = bus_->create_endpoint();
    auto second = bus_->create_endpoint();
    first.subscribe<SpikeMessage>(R, {A});
    second.subscribe<SpikeMessage>(R, {A});
    sender.send_message(spike(A, 1, {1, 2}));
    bus_->route_messages();
    auto from_first = received_by_r(first);
    ASSERT_EQ(from_first.size(), 1u);
    // Clearing the first copy's indexes must leave the second copy's {1, 2} intact, which holds
    // only if each endpoint got its own copy.
    from_first[0].neuron_indexes_.clear();
    EXPECT_EQ(received_by_r(second), (std::vector<SpikeMessage>{spike(A, 1, {1, 2})}));
}

TEST_F(InProcessBusTest, DestroyedEndpointsNeitherReceiveNorSend) {
    auto sender = bus_->create_endpoint();
    {
        auto receiver = bus_->create_endpoint();
        receiver.subscribe<SpikeMessage>(R, {A});
        sender.send_message(spike(A, 1));
    }
    // The message was sent while a subscriber existed but routed after it was gone, and still
    // counts as 1.
    EXPECT_EQ(bus_->route_messages(), 1u) << "counted although nobody takes it";
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    {
        auto doomed_sender = bus_->create_endpoint();
        doomed_sender.send_message(spike(A, 2));
    }
    // A message from an endpoint destroyed before routing is not routed at all and counts 0.
    EXPECT_EQ(bus_->route_messages(), 0u);
    EXPECT_TRUE(received_by_r(receiver).empty());
}

TEST_F(InProcessBusTest, DeliveryFollowsTheSenderSetsAtRoutingTime) {
    auto sender = bus_->create_endpoint();
    auto early = bus_->create_endpoint();
    sender.send_message(spike(A, 1));
    auto created_before_routing = bus_->create_endpoint();
    created_before_routing.subscribe<SpikeMessage>(R, {A});
    bus_->route_messages();
    early.subscribe<SpikeMessage>(R, {A});
    // Nothing new was sent, so the second cycle counts 0 and early's later subscription sees
    // nothing from the first cycle.
    EXPECT_EQ(bus_->route_messages(), 0u);
    EXPECT_EQ(received_by_r(created_before_routing), (std::vector<SpikeMessage>{spike(A, 1)}));
    EXPECT_TRUE(received_by_r(early).empty());
}

TEST_F(InProcessBusTest, StepRoutesOnlyWhatARoutingCycleCollected) {
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    sender.send_message(spike(A, 1));
    // Step reports 0 both before and after a routing cycle that moved one message.
    EXPECT_EQ(bus_->step(), 0u);
    EXPECT_EQ(bus_->route_messages(), 1u);
    EXPECT_EQ(bus_->step(), 0u);
}

TEST_F(InProcessBusTest, CarriesBothMessageTypes) {
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SynapticImpactMessage>(R, {A});
    receiver.subscribe<SpikeMessage>(R, {A});
    sender.send_message(impact_message(A, 4));
    sender.send_message(spike(A, 5));
    EXPECT_EQ(bus_->route_messages(), 2u);
    // Both types arrive in one receive, then unload separately by type.
    EXPECT_EQ(receiver.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(receiver.unload_messages<SynapticImpactMessage>(R),
              (std::vector<SynapticImpactMessage>{impact_message(A, 4)}));
    EXPECT_EQ(receiver.unload_messages<SpikeMessage>(R), (std::vector<SpikeMessage>{spike(A, 5)}));
}

TEST_F(InProcessBusTest, LogsCreation) {
    testing::LogCapture log;
    auto bus = MessageBus::construct_cpu_bus();
    auto endpoint = bus->create_endpoint();
    bus->route_messages();
    // The cycle-start line is logged even though no message is pending.
    EXPECT_EQ(log.text(),
              "debug CPU message bus creating...\n"
              "debug CPU message endpoint creating...\n"
              "debug Message routing cycle started.\n");
}

// Reaches the protected constructor from an implementation.
struct BusFromImplementation : MessageBus {
    explicit BusFromImplementation(std::unique_ptr<messaging::impl::MessageBusImpl>&& impl)
        : MessageBus(std::move(impl)) {}
};

TEST(MessageBus, NeedsAnImplementation) {
    try {
        // A null implementation makes construction throw runtime_error, so the FAIL line is
        // reached only if no exception occurs.
        BusFromImplementation bus(nullptr);
        FAIL() << "constructed without an implementation";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unavailable message bus implementation.");
    }
}

TEST(MessageBus, MovingTakesTheImplementationAndRefusesAnEmptySource) {
    auto bus = MessageBus::construct_cpu_bus();
    auto sender = bus->create_endpoint();
    // The sender made on the original bus still delivers through the moved-to bus, so endpoints
    // follow the implementation rather than the bus object.
    MessageBus moved(std::move(*bus));
    auto receiver = moved.create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    sender.send_message(spike(A, 1));
    EXPECT_EQ(moved.route_messages(), 1u);
    EXPECT_EQ(received_by_r(receiver), (std::vector<SpikeMessage>{spike(A, 1)}));
    // The source lost its implementation in the first move, so moving from it again throws
    // invalid_argument.
    EXPECT_THROW(MessageBus again(std::move(*bus)), std::invalid_argument);
}

}  // namespace
}  // namespace ryn::core
