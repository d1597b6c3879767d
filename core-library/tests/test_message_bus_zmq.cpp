#include <gtest/gtest.h>
#include <ryn/core/message_bus.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../impl/message_bus_zmq_impl/bounded_retry.h"
#include "../impl/message_bus_zmq_impl/message_endpoint_zmq_impl.h"
#include "log_capture.h"
#include "messaging_test_support.h"

namespace ryn::core {
namespace {

using messaging::SpikeMessage;
using messaging::SynapticImpactMessage;
using messaging::impl::MessageEndpointZMQImpl;
using testing::fixed_uid;
using testing::impact_message;
using testing::spike;

constexpr std::chrono::milliseconds no_pause{0};

const UID R = fixed_uid(0x50);
const UID A = fixed_uid(0x10);
const UID B = fixed_uid(0x20);

// Reaches an endpoint's transport, to send frames that no message would produce.
struct TransportOf : MessageEndpoint {
    static MessageEndpointZMQImpl& of(MessageEndpoint& endpoint) {
        return dynamic_cast<MessageEndpointZMQImpl&>(*(endpoint.*(&TransportOf::impl_)));
    }
};

class ZmqBusTest : public ::testing::Test {
protected:
    std::shared_ptr<MessageBus> bus_ = MessageBus::construct_zmq_bus();
};

TEST_F(ZmqBusTest, EveryMessageCountsTwoRoutingSteps) {
    auto sender = bus_->create_endpoint();
    EXPECT_EQ(bus_->route_messages(), 0u);
    for (const std::uint64_t count : {1, 3}) {
        for (std::uint64_t i = 0; i < count; ++i) {
            sender.send_message(spike(A, i));
        }
        EXPECT_EQ(bus_->route_messages(), 2 * count);
    }
    EXPECT_EQ(bus_->step(), 0u);
}

TEST_F(ZmqBusTest, EveryEndpointReceivesEachMessageOnceWhateverItsSubscriptions) {
    auto sender = bus_->create_endpoint();
    auto subscribed = bus_->create_endpoint();
    auto unsubscribed = bus_->create_endpoint();
    subscribed.subscribe<SpikeMessage>(R, {A});
    sender.send_message(spike(A, 1, {2, 3}));
    sender.send_message(impact_message(B, 2));
    EXPECT_EQ(bus_->route_messages(), 4u);
    EXPECT_EQ(sender.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(subscribed.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(unsubscribed.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(subscribed.receive_all_messages(no_pause), 0u);
    EXPECT_EQ(subscribed.unload_messages<SpikeMessage>(R),
              (std::vector<SpikeMessage>{spike(A, 1, {2, 3})}));
}

TEST_F(ZmqBusTest, ReceivingWithNothingPendingReturnsAtOnce) {
    auto endpoint = bus_->create_endpoint();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(endpoint.receive_message());
    EXPECT_EQ(endpoint.receive_all_messages(std::chrono::milliseconds(10000)), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ZmqBusTest, TwoBusesNeverExchangeMessages) {
    auto other_bus = MessageBus::construct_zmq_bus();
    auto here = bus_->create_endpoint();
    auto there = other_bus->create_endpoint();
    here.send_message(spike(A, 1));
    EXPECT_EQ(other_bus->route_messages(), 0u);
    EXPECT_EQ(bus_->route_messages(), 2u);
    EXPECT_EQ(there.receive_all_messages(no_pause), 0u);
    EXPECT_EQ(here.receive_all_messages(no_pause), 1u);
}

TEST_F(ZmqBusTest, AnEndpointCreatedAfterACycleMissesItsMessages) {
    auto sender = bus_->create_endpoint();
    sender.send_message(spike(A, 1));
    bus_->route_messages();
    auto late = bus_->create_endpoint();
    EXPECT_EQ(late.receive_all_messages(no_pause), 0u);
    EXPECT_EQ(sender.receive_all_messages(no_pause), 1u);
}

TEST_F(ZmqBusTest, TenThousandSendsBetweenTwoCyclesAreAllDeliveredInOrder) {
    constexpr std::uint64_t count = 10000;
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    bus_->route_messages();
    for (std::uint64_t i = 0; i < count; ++i) {
        sender.send_message(spike(A, i, {static_cast<std::uint32_t>(i)}));
    }
    EXPECT_EQ(bus_->route_messages(), 2 * count);
    EXPECT_EQ(receiver.receive_all_messages(no_pause), count);
    const auto messages = receiver.unload_messages<SpikeMessage>(R);
    ASSERT_EQ(messages.size(), count);
    for (std::uint64_t i = 0; i < count; ++i) {
        ASSERT_EQ(messages[i], spike(A, i, {static_cast<std::uint32_t>(i)})) << i;
    }
}

TEST_F(ZmqBusTest, EmptyFramesAreDroppedAndRoutingGoesOn) {
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    TransportOf::of(sender).send_zmq_message(std::vector<std::uint8_t>{});
    sender.send_message(spike(A, 1));
    {
        testing::LogCapture quiet;
        EXPECT_EQ(bus_->route_messages(), 4u);
    }
    EXPECT_EQ(receiver.receive_all_messages(no_pause), 1u);
    EXPECT_EQ(receiver.unload_messages<SpikeMessage>(R), (std::vector<SpikeMessage>{spike(A, 1)}));
}

TEST_F(ZmqBusTest, AFrameThatIsNoEnvelopeFailsTheReceiveButNotTheNextOne) {
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    TransportOf::of(sender).send_zmq_message(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7});
    sender.send_message(spike(A, 1));
    bus_->route_messages();
    testing::LogCapture quiet;
    EXPECT_THROW(receiver.receive_message(), std::logic_error);
    EXPECT_TRUE(receiver.receive_message());
    EXPECT_FALSE(receiver.receive_message());
}

TEST(ZmqBus, DestroyingTheBusBeforeItsEndpointsDoesNotHang) {
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::thread([finished] {
        auto bus = MessageBus::construct_zmq_bus();
        auto sender = bus->create_endpoint();
        auto receiver = bus->create_endpoint();
        sender.send_message(spike(A, 1));
        bus->route_messages();
        sender.send_message(spike(A, 2));
        bus.reset();
        finished->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(ZmqBus, EndpointsOutlivingTheirBusNeitherHangNorReceive) {
    auto bus = MessageBus::construct_zmq_bus();
    auto sender = bus->create_endpoint();
    bus.reset();
    // Whether the sending socket has yet noticed that the bus's socket is gone decides between
    // a message lost like one sent to a destroyed in-process bus and a clear error.
    testing::LogCapture quiet;
    try {
        sender.send_message(spike(A, 1));
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Endpoint send: the socket refused 1000 attempts in a row.");
    }
    EXPECT_FALSE(sender.receive_message());
}

TEST(ZmqBus, ASocketThatKeepsRefusingFailsInsteadOfSpinning) {
    std::size_t refusals = 0;
    try {
        messaging::impl::retry_until_accepted(
            "Endpoint send", [] { return std::optional<std::size_t>{}; }, [&] { ++refusals; });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Endpoint send: the socket refused 1000 attempts in a row.");
    }
    EXPECT_EQ(refusals, messaging::impl::max_socket_attempts);
    std::size_t calls = 0;
    EXPECT_EQ(messaging::impl::retry_until_accepted(
                  "Bus receive",
                  [&] {
                      return ++calls < 3 ? std::optional<std::size_t>{}
                                         : std::optional<std::size_t>{7};
                  },
                  [] {}),
              std::optional<std::size_t>{7});
    EXPECT_EQ(calls, 3u);
}

TEST_F(ZmqBusTest, LogsSocketsAndRouting) {
    testing::LogCapture log;
    auto bus = MessageBus::construct_zmq_bus();
    auto endpoint = bus->create_endpoint();
    endpoint.send_message(spike(A, 1));
    bus->route_messages();
    endpoint.receive_message();
    const std::string uid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
    const std::regex expected(
        "debug ZMQ message bus creating\\.\\.\\.\n"
        "debug Router socket binding to inproc://route_(" +
        uid +
        ")\\.\\.\\.\n"
        "debug Publish socket binding to inproc://publish_(" +
        uid +
        ")\\.\\.\\.\n"
        "debug Pub socket connecting to inproc://route_\\1\\.\\.\\.\n"
        "debug Sub socket connecting to inproc://publish_\\2\\.\\.\\.\n"
        "debug ZMQ message endpoint creating\\.\\.\\.\n"
        "trace Sending message from " +
        testing::text(A) +
        ", index = 0\\.\\.\\.\n"
        "(trace .*\n)*"
        "trace Packed message size: \\d+\\.\n"
        "debug Endpoint sending message\\.\\.\\.\n"
        "trace Sending \\d+ bytes\\.\\.\\.\n"
        "trace \\d+ bytes were sent\\.\n"
        "debug Message routing cycle started\\.\n"
        "debug Running poll\\(\\)\\.\\.\\.\n"
        "trace poll\\(\\) was successful, receiving data\\.\\.\\.\n"
        "trace Bus received 5 bytes\\.\n"
        "debug Running poll\\(\\)\\.\\.\\.\n"
        "trace poll\\(\\) was successful, receiving data\\.\\.\\.\n"
        "trace Bus received \\d+ bytes\\.\n"
        "debug Data was received, bus the message will be resent\\.\n"
        "trace Bus sent \\d+ bytes\\.\n"
        "debug Running poll\\(\\)\\.\\.\\.\n"
        "debug poll\\(\\) returned 0, exiting\\.\\.\\.\n"
        "debug Receiving message\\.\\.\\.\n"
        "debug Running poll\\(\\) to receive a message\\.\\.\\.\n"
        "trace poll\\(\\) was successful, receiving data\\.\\.\\.\n"
        "trace Endpoint received \\d+ bytes\\.\n"
        "(trace .*\n)*");
    EXPECT_TRUE(std::regex_match(log.text(), expected)) << log.text();
}

}  // namespace
}  // namespace ryn::core
