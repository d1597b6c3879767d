/*
 * Tests OutputChannel. It takes spike messages from a bus endpoint subscribed to one sender and
 * returns each update's new messages in arrival order. It keeps everything it receives in a buffer
 * that can be read by an inclusive send-time range, in send-time order, and trimmed by dropping
 * what lies before a step. Wiring owns the bus, the sender's endpoint and the channel. Its deliver
 * method sends messages, routes the bus and updates the channel, so each call is one delivery.
 */
#include <gtest/gtest.h>
#include <ryn/core/message_bus.h>
#include <ryn/framework/io/output_channel.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using ryn::core::MessageBus;
using ryn::core::MessageEndpoint;
using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeMessage;
using ryn::framework::io::output::OutputChannel;

// An output channel subscribed to one sender, and that sender's endpoint.
struct Wiring {
    // Member order matters: the bus must exist before either endpoint, and sender before
    // make_channel subscribes to it.
    std::shared_ptr<MessageBus> bus = MessageBus::construct_bus();
    UID sender;
    MessageEndpoint sender_endpoint = bus->create_endpoint();
    OutputChannel channel = make_channel();

    OutputChannel make_channel() {
        const UID channel_uid;
        MessageEndpoint endpoint = bus->create_endpoint();
        endpoint.subscribe<SpikeMessage>(channel_uid, {sender});
        return OutputChannel(channel_uid, std::move(endpoint));
    }

    // Sends one message per send time (the neuron index tells them apart) and updates.
    std::vector<SpikeMessage> deliver(const std::vector<Step>& send_times) {
        // Message i carries neuron index i, so messages with equal send times stay
        // distinguishable; indexes restart at 0 on every call.
        for (size_t i = 0; i < send_times.size(); ++i) {
            sender_endpoint.send_message(
                SpikeMessage{{sender, send_times[i]}, {static_cast<uint32_t>(i)}});
        }
        // Routing moves the sent messages to the channel's endpoint, which update then collects.
        bus->route_messages();
        return channel.update();
    }
};

std::vector<Step> send_times(const std::vector<SpikeMessage>& messages) {
    std::vector<Step> times;
    for (const auto& message : messages) times.push_back(message.header_.send_time_);
    return times;
}

TEST(OutputChannel, UpdateReturnsNewMessagesInArrivalOrder) {
    Wiring wiring;
    // Update does not sort: sent as 3, 1, 2, they come back as 3, 1, 2; a delivery of nothing
    // returns nothing.
    EXPECT_EQ(send_times(wiring.deliver({3, 1, 2})), (std::vector<Step>{3, 1, 2}));
    EXPECT_TRUE(wiring.deliver({}).empty());
}

struct ReadCase {
    Step first;
    Step last;
    std::vector<uint32_t> expected_indexes;
};

// Buffer: send times 0 1 1 2 5 5 7 arrived as 1 5 0 1 7 2 5 (indexes 0..6).
TEST(OutputChannel, ReadsByInclusiveSendTimeRangeInSendTimeOrder) {
    Wiring wiring;
    wiring.deliver({1, 5, 0});
    wiring.deliver({1, 7, 2, 5});
    // For 0..100 the buffer sorted by send time is 0 (index 2, first delivery), 1 (index 0,
    // first), 1 (index 0, second), 2 (index 2, second), 5 (index 1, first), 5 (index 3, second), 7
    // (index 1, second): equal send times keep arrival order, and the reversed range 2..1 yields
    // nothing.
    const std::vector<ReadCase> cases = {
        {0, 100, {2, 0, 0, 2, 1, 3, 1}},  // indexes restart at 0 for each delivery
        {1, 1, {0, 0}},
        {5, 5, {1, 3}},
        {3, 4, {}},
        {6, 7, {1}},
        {8, 20, {}},
        {2, 1, {}},
    };
    for (const ReadCase& test : cases) {
        std::vector<uint32_t> indexes;
        for (const auto& message : wiring.channel.read_some_from_buffer(test.first, test.last)) {
            indexes.push_back(message.neuron_indexes_.at(0));
        }
        EXPECT_EQ(indexes, test.expected_indexes) << test.first << ".." << test.last;
    }
}

TEST(OutputChannel, DropsWhatLiesBeforeAStepAndKeepsTheRest) {
    Wiring wiring;
    wiring.deliver({1, 5, 0, 1, 7, 2, 5});
    // Drops the messages sent at 0, 1 and 1; those at 2, 5, 5 and 7 remain.
    wiring.channel.drop_messages_before(2);
    EXPECT_TRUE(wiring.channel.read_some_from_buffer(0, 1).empty());
    EXPECT_EQ(send_times(wiring.channel.read_some_from_buffer(0, 100)),
              (std::vector<Step>{2, 5, 5, 7}));
    // Dropping before a step earlier than everything kept removes nothing.
    wiring.channel.drop_messages_before(0);
    EXPECT_EQ(wiring.channel.read_some_from_buffer(0, 100).size(), 4U);
    wiring.channel.drop_messages_before(100);
    EXPECT_TRUE(wiring.channel.read_some_from_buffer(0, 100).empty());
    // A message that arrives late for a dropped step is kept until the next drop.
    wiring.deliver({3, 101});
    EXPECT_EQ(send_times(wiring.channel.read_some_from_buffer(0, 200)), (std::vector<Step>{3, 101}));
}

// The binary-searched buffer against a literal filter over everything delivered.
TEST(OutputChannel, MatchesALiteralFilterOnRandomDeliveries) {
    // The fixed seed makes the deliveries the same on every run.
    Wiring wiring;
    std::mt19937 random(12345);
    std::vector<SpikeMessage> delivered;
    for (int round = 0; round < 30; ++round) {
        std::vector<Step> times;
        // Each round delivers 0 to 5 messages. From round 3 on, their times lie between two steps
        // before and one step after the round, so deliveries overlap earlier ones and arrive out
        // of order.
        const size_t count = random() % 6;
        for (size_t i = 0; i < count; ++i)
            times.push_back(round + random() % 4 - (round > 2 ? 2 : 0));
        const auto received = wiring.deliver(times);
        delivered.insert(delivered.end(), received.begin(), received.end());
    }
    // Ranges start every 3 steps from 0 to 33 and span 1 to 5 steps, covering the times delivered
    // plus empty ranges past them.
    for (Step first = 0; first < 36; first += 3) {
        for (Step last = first; last < first + 5; ++last) {
            std::vector<SpikeMessage> expected;
            // Built time by time, and within a time in arrival order, this is the order the buffer
            // must return.
            for (Step time = first; time <= last; ++time) {
                for (const auto& message : delivered) {
                    if (message.header_.send_time_ == time) expected.push_back(message);
                }
            }
            EXPECT_EQ(wiring.channel.read_some_from_buffer(first, last), expected);
        }
    }
}

}  // namespace
