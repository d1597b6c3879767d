#include <dlfcn.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <ryn/core/backend.h>
#include <ryn/core/messaging/spike_message.h>
#include <ryn/framework/testing/backend_conformance.h>

namespace {

using ryn::core::Backend;
using ryn::core::MessageEndpoint;
using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::MessageHeader;
using ryn::core::messaging::SpikeMessage;
using ryn::core::tags::IOType;
using Population = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using Projection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;
using NeuronRecord = ryn::neuron_traits::neuron_parameters<ryn::neuron_traits::ZorbiLIF>;

// The plug-in, opened by path as a host opens it.
class ZorbiPlugin {
public:
    ZorbiPlugin() : handle_(dlopen(RYN_ZORBI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
    }
    ~ZorbiPlugin() { dlclose(handle_); }
    std::shared_ptr<Backend> create() const {
        using Factory = std::shared_ptr<Backend> (*)();
        return (*static_cast<Factory*>(dlsym(handle_, "create_ryn_backend")))();
    }

private:
    void* handle_;
};

// One input line driving neuron 0 (threshold 2, weight 1) and neuron 1 (threshold 1, weight 1)
// of an output population; neuron 1 also drives neuron 2 with a delay of 2 steps.
Projection projection_of(const UID& pre, const UID& post,
                         std::vector<std::tuple<size_t, size_t, uint32_t>> connections) {
    std::vector<Projection::Synapse> synapses;
    for (const auto& [from, to, delay] : connections) {
        ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse> parameters;
        parameters.weight_ = 1.0F;
        parameters.delay_ = delay;
        synapses.emplace_back(parameters, from, to);
    }
    return Projection(pre, post, [synapses](size_t i) { return std::optional(synapses[i]); },
                      synapses.size());
}

// One input line driving neuron 0 (threshold 2, weight 1) and neuron 1 (threshold 1, weight 1)
// of an output population; neuron 1 also drives neuron 2 with a delay of 2 steps.
struct SmallNetwork {
    Population output{[](size_t index) {
                          NeuronRecord record;
                          record.activation_threshold_ = index == 0 ? 2 : 1;
                          return std::optional(record);
                      },
                      3};
    Projection input = projection_of(UID(false), output.get_uid(), {{0, 0, 1}, {0, 1, 1}});
    Projection inner = projection_of(output.get_uid(), output.get_uid(), {{1, 2, 2}});
    UID channel;

    SmallNetwork() {
        output.get_tags()[ryn::core::tags::io_type_tag] = IOType::output;
        input.get_tags()[ryn::core::tags::io_type_tag] = IOType::input;
    }
};

class ZorbiStepExchange : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = plugin_.create();
        backend_->load_all_populations({network_.output});
        backend_->load_all_projections({network_.input, network_.inner});
        backend_->subscribe<SpikeMessage>(network_.input.get_uid(), {network_.channel});
        channel_.emplace(backend_->get_message_bus().create_endpoint());
        observer_.emplace(backend_->get_message_bus().create_endpoint());
        observer_->subscribe<SpikeMessage>(observer_uid_, {network_.output.get_uid()});
    }

    // Sends the input of one step, makes the step and returns what the observer received.
    std::vector<SpikeMessage> step(std::vector<uint32_t> lines) {
        channel_->send_message(SpikeMessage{MessageHeader{network_.channel, 0}, std::move(lines)});
        const Step target = backend_->get_step() + 1;
        backend_->start([target](Step s) { return s < target; });
        observer_->receive_all_messages(std::chrono::milliseconds(0));
        return observer_->unload_messages<SpikeMessage>(observer_uid_);
    }

    ZorbiPlugin plugin_;
    SmallNetwork network_;
    std::shared_ptr<Backend> backend_;
    std::optional<MessageEndpoint> channel_;
    std::optional<MessageEndpoint> observer_;
    UID observer_uid_;
};

TEST_F(ZorbiStepExchange, SpikesInAsMessagesAndOutWithSenderAndSendTime) {
    // Neuron 1 fires at once on every input spike; neuron 0 on every second one; neuron 2 two
    // steps after neuron 1.
    const std::vector<std::vector<uint32_t>> expected = {{1},  {0, 1}, {1, 2}, {0, 1, 2},
                                                         {2},  {2},    {}};
    const std::vector<std::vector<uint32_t>> inputs = {{0}, {0}, {0}, {0}, {}, {}, {}};
    for (size_t s = 0; s < inputs.size(); ++s) {
        auto received = step(inputs[s]);
        if (expected[s].empty()) {
            EXPECT_TRUE(received.empty()) << "step " << s;
            continue;
        }
        ASSERT_EQ(received.size(), 1U) << "step " << s;
        EXPECT_EQ(received[0].header_.sender_uid_, network_.output.get_uid());
        EXPECT_EQ(received[0].header_.send_time_, s + 1);
        auto neurons = received[0].neuron_indexes_;
        std::sort(neurons.begin(), neurons.end());
        EXPECT_EQ(neurons, expected[s]) << "step " << s;
    }
}

TEST_F(ZorbiStepExchange, RepeatedInputIndexesActOnceOnTheChip) {
    // Line 0 is posted twice, but the chip's scheduler keeps one spike per axon and tick, so
    // neuron 0 (threshold 2) stays below its threshold.
    const auto received = step({0, 0});
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].neuron_indexes_, (std::vector<uint32_t>{1}));
}

TEST_F(ZorbiStepExchange, InputIndexesWithoutALineAreDroppedAndTheStepGoesOn) {
    // The input projection has line 0 only; 1 and 7 are logged and dropped.
    const auto received = step({1, 0, 7});
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].neuron_indexes_, (std::vector<uint32_t>{1}));
    EXPECT_EQ(backend_->get_step(), 1U);
}

TEST_F(ZorbiStepExchange, UnknownSenderEndsTheStep) {
    step({});
    const UID stranger;
    backend_->get_message_endpoint().subscribe<SpikeMessage>(network_.input.get_uid(), {stranger});
    channel_->send_message(SpikeMessage{MessageHeader{stranger, 0}, {0}});
    EXPECT_THROW(backend_->start([](Step s) { return s < 2; }), std::out_of_range);
    EXPECT_EQ(backend_->get_step(), 1U);
    EXPECT_FALSE(backend_->running());
}

TEST_F(ZorbiStepExchange, ReinitialisesAfterRemoval) {
    step({0});
    backend_->remove_projections({network_.inner.get_uid()});
    EXPECT_FALSE(backend_->running());
    // Without the inner projection neuron 2 never fires.
    for (int s = 0; s < 4; ++s) {
        for (const auto& message : step({0})) {
            EXPECT_EQ(std::count(message.neuron_indexes_.begin(), message.neuron_indexes_.end(), 2U),
                      0);
        }
    }
}

// The bindings of channels to input projections are those of the start: a channel that a host
// subscribes for another input projection afterwards ends the step that it reaches, naming both.
TEST(ZorbiPluginStep, AChannelBoundToAnotherProjectionAfterTheStartEndsTheStep) {
    ZorbiPlugin plugin;
    const auto backend = plugin.create();
    Population output([](size_t) { return std::optional(NeuronRecord{}); }, 2);
    output.get_tags()[ryn::core::tags::io_type_tag] = IOType::output;
    Projection a = projection_of(UID(false), output.get_uid(), {{0, 0, 1}});
    Projection b = projection_of(UID(false), output.get_uid(), {{0, 1, 1}});
    a.get_tags()[ryn::core::tags::io_type_tag] = IOType::input;
    b.get_tags()[ryn::core::tags::io_type_tag] = IOType::input;
    backend->load_all_populations({output});
    backend->load_all_projections({a, b});
    const UID feeds_a;
    const UID feeds_b;
    backend->subscribe<SpikeMessage>(a.get_uid(), {feeds_a});
    backend->subscribe<SpikeMessage>(b.get_uid(), {feeds_b});
    backend->start([](Step s) { return s < 1; });

    backend->subscribe<SpikeMessage>(a.get_uid(), {feeds_b});
    MessageEndpoint channel = backend->get_message_bus().create_endpoint();
    channel.send_message(SpikeMessage{MessageHeader{feeds_b, 1}, {0}});
    try {
        backend->start([](Step s) { return s < 2; });
        ADD_FAILURE() << "stepped";
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Input projection " + static_cast<std::string>(a.get_uid()) +
                      " received a spike message from input channel " +
                      static_cast<std::string>(feeds_b) +
                      ", which was not bound to it when the backend was initialised.");
    }
    EXPECT_EQ(backend->get_step(), 1U);
}

// A host that steps a backend it never started gets a standard logic error from the plug-in.
TEST(ZorbiPluginStep, RefusesBeforeInitialisation) {
    ZorbiPlugin plugin;
    const auto backend = plugin.create();
    EXPECT_THROW(backend->_step(), std::logic_error);
    EXPECT_EQ(backend->get_step(), 0U);
}

TEST(ZorbiConformance, MatchesTheReferenceThroughTheModelExecutor) {
    auto conformance = ryn::framework::testing::make_conformance_case();
    const auto expected = ryn::framework::testing::expected_conformance_spikes(conformance);
    const auto actual = ryn::framework::testing::run_conformance_case(std::move(conformance),
                                                                      RYN_ZORBI_PLUGIN_PATH);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].header_.send_time_, expected[i].header_.send_time_) << i;
        EXPECT_EQ(actual[i].header_.sender_uid_, expected[i].header_.sender_uid_) << i;
        EXPECT_EQ(actual[i].neuron_indexes_, expected[i].neuron_indexes_) << i;
    }
}

}  // namespace
