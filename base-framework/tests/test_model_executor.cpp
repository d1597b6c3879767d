/*
 * Tests ModelExecutor on the CPU plug-in and on RecordingBackend. It covers the order of
 * run-predicate and generator calls, input spikes becoming output messages with their send times,
 * and observers filtered by sender. It also covers refusing spike observers of non-output
 * populations, stop() and generator exceptions ending a run, and learning switches. Relay builds
 * the one-neuron model most tests share and logs each generator call as G<step>, so a test can
 * interleave its own events with those calls.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording_backend.h"

namespace {

using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using ryn::framework::BackendLoader;
using ryn::framework::Model;
using ryn::framework::ModelExecutor;
using ryn::framework::ModelLoader;
using ryn::framework::Network;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using DeltaProjection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;

// One neuron that spikes in every step in which input line 0 spikes (threshold 1, weight 1,
// nothing kept between steps), on the CPU plug-in.
struct Relay {
    // channel and output are default-constructed UIDs used as the model's input and output channel
    // keys.
    UID population_uid, channel, output;
    BackendLoader loader;
    std::vector<std::string> events;
    // A test replaces this before start; the generator reads it through this on every call, so the
    // change needs no new executor.
    std::function<SpikeData(Step)> input = [](Step) { return SpikeData{}; };
    std::unique_ptr<ModelExecutor> executor;

    // The generator lambda captures this, so a Relay must stay where it was built while its
    // executor runs.
    Relay() {
        LifPopulation::NeuronParameters neuron;
        // With do_not_save_ the neuron starts every step from the reset value, so only that step's
        // input counts.
        neuron.do_not_save_ = true;
        LifPopulation population([neuron](size_t) { return std::optional(neuron); }, 1);
        population_uid = population.get_uid();
        ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse> synapse;
        synapse.weight_ = 1.0F;
        DeltaProjection projection(
            UID(false), population_uid,
            [synapse](size_t) {
                return std::optional(DeltaProjection::Synapse{synapse, 0, 0});
            },
            1);
        const UID projection_uid = projection.get_uid();
        Network network;
        network.add_population(std::move(population));
        network.add_projection(std::move(projection));
        Model model(std::move(network));
        model.add_input_channel(channel, projection_uid);
        model.add_output_channel(output, population_uid);
        ModelLoader::InputChannelMap generators;
        generators.emplace(channel, [this](Step step) {
            events.push_back("G" + std::to_string(step));
            return input(step);
        });
        executor = std::make_unique<ModelExecutor>(model, loader.load(RYN_CPU_BACKEND_PATH),
                                                   std::move(generators));
    }

    // Reads up to 1000 buffered output messages from position 0 and returns their send times in
    // buffer order.
    std::vector<Step> buffered_send_times() {
        std::vector<Step> times;
        for (const auto& message :
             executor->get_loader().get_output_channel(output).read_some_from_buffer(0, 1000)) {
            times.push_back(message.header_.send_time_);
        }
        return times;
    }
};

TEST(ModelExecutor, BeforeStepSThePredicateSeesEverythingSentUpToStepSMinusOne) {
    Relay relay;
    relay.input = [](Step step) { return step == 1 || step == 3 ? SpikeData{0} : SpikeData{}; };
    std::vector<std::vector<Step>> seen;
    relay.executor->start([&](Step step) {
        relay.events.push_back("P" + std::to_string(step));
        seen.push_back(relay.buffered_send_times());
        return step < 5;
    });
    // The predicate for step s is called before the generator for step s, and the predicate that
    // returns false at step 5 is the last call, so G5 never happens.
    EXPECT_EQ(relay.events, (std::vector<std::string>{"P0", "G0", "P1", "G1", "P2", "G2", "P3",
                                                      "G3", "P4", "G4", "P5"}));
    // The input of step 1 fires the neuron in step 1; its message, stamped 2, is there at step 2.
    const std::vector<std::vector<Step>> expected = {{}, {}, {2}, {2}, {2, 4}, {2, 4}};
    // seen[s] holds what was buffered before step s: the spike from input 3 is stamped 4 and
    // appears from seen[4] on.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(relay.executor->get_backend()->get_step(), 5u);
}

TEST(ModelExecutor, RepeatedIndexesAddOncePerOccurrence) {
    Relay relay;
    // Threshold 2: a single spike of line 0 is not enough, a repeated one is.
    relay.executor.reset();
    LifPopulation::NeuronParameters neuron;
    neuron.do_not_save_ = true;
    neuron.activation_threshold_ = 2;
    LifPopulation population([neuron](size_t) { return std::optional(neuron); }, 1);
    ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse> synapse;
    synapse.weight_ = 1.0F;
    DeltaProjection projection(
        UID(false), population.get_uid(),
        [synapse](size_t) {
            return std::optional(DeltaProjection::Synapse{synapse, 0, 0});
        },
        1);
    Network network;
    const UID population_uid = population.get_uid(), projection_uid = projection.get_uid();
    network.add_population(std::move(population));
    network.add_projection(std::move(projection));
    Model model(std::move(network));
    const UID channel, output;
    model.add_input_channel(channel, projection_uid);
    model.add_output_channel(output, population_uid);
    ModelLoader::InputChannelMap generators;
    generators.emplace(channel, [](Step step) {
        return step == 0 ? SpikeData{0} : step == 1 ? SpikeData{0, 0} : SpikeData{0, 0, 0};
    });
    ModelExecutor executor(model, relay.loader.load(RYN_CPU_BACKEND_PATH), std::move(generators));
    executor.start([](Step step) { return step < 3; });
    const auto messages =
        executor.get_loader().get_output_channel(output).read_some_from_buffer(0, 10);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].header_.send_time_, 2u);
    EXPECT_EQ(messages[0].header_.sender_uid_, population_uid);
    EXPECT_EQ(messages[0].neuron_indexes_, SpikeData{0});
    EXPECT_EQ(messages[1].header_.send_time_, 3u);
}

TEST(ModelExecutor, ObserversGetTheMessagesOfTheirSenders) {
    Relay relay;
    // Input {0, 0} at steps 0, 2 and 4 of the six steps: each makes the neuron spike, so the
    // population sends three messages and the channel three.
    relay.input = [](Step step) { return step % 2 == 0 ? SpikeData{0, 0} : SpikeData{}; };
    std::vector<SpikeMessage> population_seen, channel_seen, nothing_seen;
    int calls = 0;
    relay.executor->add_observer<SpikeMessage>(
        [&](const std::vector<SpikeMessage>& messages) {
            ++calls;
            population_seen.insert(population_seen.end(), messages.begin(), messages.end());
        },
        {relay.population_uid});
    relay.executor->add_observer<SpikeMessage>(
        [&](const std::vector<SpikeMessage>& messages) {
            channel_seen.insert(channel_seen.end(), messages.begin(), messages.end());
        },
        {relay.channel});
    relay.executor->add_observer<SpikeMessage>(
        [&](const std::vector<SpikeMessage>& messages) {
            nothing_seen.insert(nothing_seen.end(), messages.begin(), messages.end());
        },
        {});
    relay.executor->start([](Step step) { return step < 6; });

    // The population observer sees the same messages as the output channel's buffer, in the same
    // order.
    EXPECT_EQ(population_seen, relay.executor->get_loader()
                                   .get_output_channel(relay.output)
                                   .read_some_from_buffer(0, 100));
    ASSERT_EQ(population_seen.size(), 3u);
    EXPECT_EQ(calls, 3);  // one call per step with messages
    ASSERT_EQ(channel_seen.size(), 3u);
    // The channel's second message is the input of step 2, stamped with that step.
    EXPECT_EQ(channel_seen[1].header_.send_time_, 2u);
    EXPECT_EQ(channel_seen[1].neuron_indexes_, (SpikeData{0, 0}));
    EXPECT_TRUE(nothing_seen.empty());
}

// Backends send the spikes of output populations only: a spike observer of another population of
// the model would wait for nothing, so it is refused, and nothing is added.
TEST(ModelExecutor, ASpikeObserverOfAPopulationWithoutOutputChannelIsRefused) {
    const auto cells = [](size_t count) {
        return LifPopulation(
            [](size_t) { return std::optional(LifPopulation::NeuronParameters{}); }, count);
    };
    LifPopulation hidden = cells(1), shown = cells(1);
    const UID hidden_uid = hidden.get_uid(), shown_uid = shown.get_uid();
    Network network;
    network.add_population(std::move(hidden));
    network.add_population(std::move(shown));
    Model model(std::move(network));
    const UID output;
    model.add_output_channel(output, shown_uid);
    // RecordingBackend needs no plug-in, and the empty generator map suits a model without input
    // channels.
    ModelExecutor executor(model, std::make_shared<ryn::framework::testing::RecordingBackend>(),
                           {});
    const auto nothing = [](const std::vector<SpikeMessage>&) {};
    // The second list mixes an output population and an unrelated UID with the hidden one; the
    // hidden one alone makes the whole call fail.
    for (const std::vector<UID>& senders :
         {std::vector<UID>{hidden_uid}, std::vector<UID>{shown_uid, UID(), hidden_uid}}) {
        try {
            executor.add_observer<SpikeMessage>(nothing, senders);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The text names the hidden population twice and shows the add_output_channel call
            // that would make it observable.
            EXPECT_EQ(error.what(),
                      fmt::format("population {0} is not an output population of the model, and "
                                  "a backend sends the spikes of output populations only, so a "
                                  "spike observer of it would receive nothing; bind it to an "
                                  "output channel before the model is loaded: "
                                  "model.add_output_channel(channel_uid, {0})",
                                  hidden_uid));
        }
    }
    // A refused call adds no observer, not even for the acceptable senders in its list.
    EXPECT_TRUE(executor.get_observers().empty());
    // Output populations and other senders (input channels, anything else on the bus) stay
    // observable, and impact observers are not spike observers.
    executor.add_observer<SpikeMessage>(nothing, {shown_uid, output, UID()});
    executor.add_observer<ryn::core::messaging::SynapticImpactMessage>(
        [](const std::vector<ryn::core::messaging::SynapticImpactMessage>&) {}, {hidden_uid});
    // Only the two accepted calls count.
    EXPECT_EQ(executor.get_observers().size(), 2u);
}

TEST(ModelExecutor, StopEndsTheRunAfterTheStepAndKeepsItsMessages) {
    Relay relay;
    // Calling stop() inside the generator of step 4 still lets step 4 finish: five steps run, each
    // spiking, stamped 1 to 5.
    relay.input = [&relay](Step step) {
        if (step == 4) relay.executor->stop();
        return SpikeData{0};
    };
    // Without a predicate the run goes on until stop().
    relay.executor->start();
    EXPECT_EQ(relay.executor->get_backend()->get_step(), 5u);
    EXPECT_EQ(relay.buffered_send_times(), (std::vector<Step>{1, 2, 3, 4, 5}));
}

TEST(ModelExecutor, AGeneratorsExceptionEndsTheRun) {
    Relay relay;
    relay.input = [](Step step) -> SpikeData {
        // The exception comes from the generator of step 2, before that step is run.
        if (step == 2) throw std::domain_error("generator failed");
        return {};
    };
    EXPECT_THROW(relay.executor->start([](Step) { return true; }), std::domain_error);
    // The backend is stopped and its counter stays at 2, so step 2 never completed.
    EXPECT_FALSE(relay.executor->get_backend()->running());
    EXPECT_EQ(relay.executor->get_backend()->get_step(), 2u);
}

TEST(ModelExecutor, LearningSwitchesReachTheBackendAndANullBackendIsRefused) {
    auto backend = std::make_shared<ryn::framework::testing::RecordingBackend>();
    Model model{Network()};
    ModelExecutor executor(model, backend, {});
    executor.start_learning();
    executor.stop_learning();
    EXPECT_EQ(backend->learning_switches, 2);
    EXPECT_EQ(executor.get_backend(), backend);
    // An executor built with an empty generator map starts with no message handlers.
    EXPECT_TRUE(executor.get_message_handlers().empty());

    Model other{Network()};
    // The null backend is refused when the executor is constructed.
    EXPECT_THROW(ModelExecutor(other, nullptr, {}), std::invalid_argument);
}

}  // namespace
