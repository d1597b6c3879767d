/*
 * Tests InputChannel::send through a real MessageBus. An observer endpoint subscribes to the
 * channel's UID, the channel sends at step 41, the bus routes and the observer unloads what
 * arrived. This runs for empty, single, and unordered repeated generator output. A channel built
 * with an empty DataGenerator must throw std::bad_function_call on send.
 */
#include <gtest/gtest.h>
#include <ryn/core/message_bus.h>
#include <ryn/framework/io/input_channel.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using ryn::core::MessageBus;
using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using ryn::framework::io::input::InputChannel;

struct SendCase {
    const char* name;
    SpikeData spikes;
};

class InputChannelSend : public testing::TestWithParam<SendCase> {};

// The channel sends exactly what its generator gives, stamped with the step, or nothing at all.
TEST_P(InputChannelSend, SendsTheGeneratorsIndexesUnchanged) {
    const SendCase& param = GetParam();
    auto bus = MessageBus::construct_bus();
    const UID channel_uid;
    const UID receiver;
    auto observer = bus->create_endpoint();
    // Under the receiver UID, the observer gets messages only from the sender channel_uid.
    observer.subscribe<SpikeMessage>(receiver, {channel_uid});
    std::vector<Step> asked;
    InputChannel channel(channel_uid, bus->create_endpoint(), [&](Step step) {
        asked.push_back(step);
        return param.spikes;
    });

    // send returns true only when the generator gave indexes, and asks the generator for the step
    // it is given.
    EXPECT_EQ(channel.send(41), !param.spikes.empty());
    // Messages reach the observer only after the bus routes them and the endpoint receives them;
    // the zero timeout means no waiting.
    bus->route_messages();
    observer.receive_all_messages(std::chrono::milliseconds{0});
    const auto messages = observer.unload_messages<SpikeMessage>(receiver);

    EXPECT_EQ(asked, std::vector<Step>{41});
    if (param.spikes.empty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].header_.sender_uid_, channel_uid);
        EXPECT_EQ(messages[0].header_.send_time_, 41u);
        // Order and duplicates are kept: {5, 1, 5, 5, 0} arrives unchanged.
        EXPECT_EQ(messages[0].neuron_indexes_, param.spikes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputChannelSend,
                         testing::Values(SendCase{"empty", {}}, SendCase{"single", {7}},
                                         SendCase{"unordered_and_repeated", {5, 1, 5, 5, 0}}),
                         [](const auto& info) { return info.param.name; });

TEST(InputChannel, EmptyGeneratorIsABadFunctionCall) {
    auto bus = MessageBus::construct_bus();
    InputChannel channel(UID(), bus->create_endpoint(), ryn::framework::io::input::DataGenerator{});
    EXPECT_THROW(channel.send(0), std::bad_function_call);
}

}  // namespace
