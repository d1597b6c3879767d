/*
 * Tests the CPU backend through its loaded plug-in: what it reports it runs, refusal of other
 * types and of inconsistent networks at start, and the timing of input and recurrent spikes. It
 * also covers which populations send spikes and in what form, _step before a completed _init,
 * reloading, exact neuron-rule behaviour, and agreement with the framework's reference simulation.
 * DirectRun wires a network straight into a backend with one input channel and one listener. Its
 * run starts the backend, sends input from a step callback, and collects every spike message after
 * the run ends.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/testing/backend_conformance.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's leak checker misreads the dynamic TLS block of a loaded plug-in (its logger's thread
// id), and depending on how this executable is laid out its tracer crashes at exit; leaks are
// still checked, only that block is not scanned (as for the programs' tests).
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

using ryn::core::Backend;
using ryn::core::MessageEndpoint;
using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using ryn::core::tags::IOType;
using ryn::framework::BackendLoader;
using ryn::framework::Network;
using ryn::framework::testing::ConformanceCase;
using ryn::framework::testing::ZorbiLifRecord;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using DeltaProjection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;
using DeltaRecord = ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse>;

// A new backend from the plug-in at RYN_CPU_BACKEND_PATH, so each test starts with nothing loaded.
std::shared_ptr<Backend> load_backend() {
    BackendLoader loader;
    return loader.load(RYN_CPU_BACKEND_PATH);
}

// Every neuron shares one record; the timing tests rely on the default record spiking on a single
// unit of input.
LifPopulation population(size_t size, ZorbiLifRecord neuron = {}) {
    return LifPopulation([neuron](size_t) { return std::optional(neuron); }, size);
}

DeltaProjection projection(const UID& pre, const UID& post,
                           std::vector<DeltaProjection::Synapse> synapses) {
    // Synapses are captured by value, so the projection does not depend on the caller's vector.
    return DeltaProjection(
        pre, post, [synapses](size_t i) { return std::optional(synapses[i]); }, synapses.size());
}

DeltaProjection::Synapse synapse(size_t pre, size_t post, float weight, uint32_t delay = 1) {
    // Only weight and delay are set; the other fields keep the record's defaults.
    DeltaRecord record;
    record.weight_ = weight;
    record.delay_ = delay;
    return {record, pre, post};
}

// One entry per spiking neuron, not per message, so a message at time 3 with indexes {0, 2} adds 3
// twice. Sorted because the listener receives the messages of all steps at once.
std::vector<Step> send_times(const std::vector<SpikeMessage>& messages, const UID& sender) {
    std::vector<Step> times;
    for (const auto& message : messages) {
        if (message.header_.sender_uid_ == sender) {
            for (size_t i = 0; i < message.neuron_indexes_.size(); ++i) {
                times.push_back(message.header_.send_time_);
            }
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

TEST(CpuBackend, DescribesWhatItRuns) {
    const auto backend = load_backend();
    // Empty network data shows as a null start pointer.
    EXPECT_FALSE(backend->plasticity_supported());
    EXPECT_EQ(backend->get_supported_neurons(),
              (std::vector<std::string>{"ZorbiLIF", "SynapticResourceSTDPZorbiLIFNeuron"}));
    EXPECT_EQ(backend->get_supported_synapses(),
              (std::vector<std::string>{"DeltaSynapse", "SynapticResourceSTDPDeltaSynapse"}));
    EXPECT_EQ(backend->get_supported_population_indexes(), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(backend->get_supported_projection_indexes(), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(backend->get_devices().empty());
    EXPECT_EQ(backend->get_network_data().population_range.first, nullptr);
}

TEST(CpuBackend, RefusesOtherTypes) {
    const auto backend = load_backend();
    using DudavePopulation = ryn::core::Population<ryn::neuron_traits::DUDAVENeuron>;
    using AdditiveProjection =
        ryn::core::Projection<ryn::synapse_traits::STDP<ryn::synapse_traits::STDPAdditiveRule,
                                                        ryn::synapse_traits::DeltaSynapse>>;
    // The supported population comes first, so the load throws on the second; the exact message is
    // checked.
    const std::vector<ryn::core::AllPopulationsVariant> populations = {
        population(1), DudavePopulation([](size_t) { return std::nullopt; }, 0)};
    // STDP with the additive rule is not a supported projection type, even though its synapse is a
    // DeltaSynapse.
    const std::vector<ryn::core::AllProjectionsVariant> projections = {
        AdditiveProjection(UID(), UID())};
    try {
        backend->load_all_populations(populations);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Type is not supported.");
    }
    EXPECT_THROW(backend->load_all_projections(projections), std::runtime_error);
}

// Loads a network straight into a backend, sends input on line `line` at the given steps and
// returns every message the backend sent.
struct DirectRun {
    // Each DirectRun owns a backend and two endpoints on its bus: one sends input as `channel`,
    // the other receives spikes under `listener_uid`.
    std::shared_ptr<Backend> backend = load_backend();
    UID channel;
    MessageEndpoint channel_endpoint = backend->get_message_bus().create_endpoint();
    MessageEndpoint listener = backend->get_message_bus().create_endpoint();
    UID listener_uid;

    // The listened populations are tagged as output populations, as the model loader tags those
    // that its output channels read, unless `outputs` names others: the backend sends the
    // spikes of output populations only.
    void load(const Network& network, const std::vector<UID>& input_projections,
              const std::vector<UID>& populations,
              const std::optional<std::vector<UID>>& outputs = std::nullopt) {
        const std::vector<UID>& output_uids = outputs ? *outputs : populations;
        // Tags are set on a copy of the populations, so the network keeps its own tags.
        std::vector<ryn::core::AllPopulationsVariant> loaded = network.get_populations();
        for (auto& variant : loaded) {
            std::visit(
                [&output_uids](auto& loaded_population) {
                    if (std::find(output_uids.begin(), output_uids.end(),
                                  loaded_population.get_uid()) != output_uids.end()) {
                        loaded_population.get_tags()[ryn::core::tags::io_type_tag] = IOType::output;
                    }
                },
                variant);
        }
        backend->load_all_populations(loaded);
        backend->load_all_projections(network.get_projections());
        for (const UID& projection : input_projections) {
            // The backend receives the channel's spike messages under each input projection's UID,
            // which is where apply_input_spikes reads them.
            backend->subscribe<SpikeMessage>(projection, {channel});
        }
        // Non-output populations among those listened to send nothing.
        listener.subscribe<SpikeMessage>(listener_uid, populations);
    }

    std::vector<SpikeMessage> run(Step steps, const std::function<SpikeData(Step)>& input) {
        // The callback is called with each step and ends the run by returning false at `steps`, so
        // exactly `steps` steps run; StepRefusesUntilInitialised sees stopping at 1 leave the
        // counter at 1. Input is stamped with the step it is sent for.
        backend->start([&](Step step) {
            if (step >= steps) return false;
            const SpikeData lines = input(step);
            // An empty list sends nothing, so a step without input has no message.
            if (!lines.empty()) channel_endpoint.send_message(SpikeMessage{{channel, step}, lines});
            return true;
        });
        // Zero timeout: each step routed its messages before returning, so nothing is awaited.
        listener.receive_all_messages(std::chrono::milliseconds{0});
        return listener.unload_messages<SpikeMessage>(listener_uid);
    }
};

// Input of step s acts in step s + delay - 1; a spike of step s acts in step s + delay. Messages
// are stamped with the step + 1.
TEST(CpuBackend, DelaysOfInputAndOfSpikesBetweenPopulations) {
    struct Case {
        uint32_t input_delay;
        uint32_t hidden_delay;
        std::vector<Step> first_times;
        std::vector<Step> second_times;
    };
    // Input arrives at step 2. Case {3, 2}: the input acts in step 2 + 3 - 1 = 4, stamped 5; the
    // first population's spike reaches the second in step 4 + 2 = 6, stamped 7.
    const std::vector<Case> cases = {
        {1, 1, {3}, {4}},
        {2, 1, {4}, {5}},
        {1, 3, {3}, {6}},
        {3, 2, {5}, {7}},
    };
    for (const Case& test : cases) {
        DirectRun run;
        LifPopulation first = population(1), second = population(1);
        // A UID(false) presynaptic end makes the backend treat this as an input projection fed by
        // the channel.
        DeltaProjection input =
            projection(UID(false), first.get_uid(), {synapse(0, 0, 1, test.input_delay)});
        DeltaProjection hidden =
            projection(first.get_uid(), second.get_uid(), {synapse(0, 0, 1, test.hidden_delay)});
        const UID first_uid = first.get_uid(), second_uid = second.get_uid(),
                  input_uid = input.get_uid();
        Network network;
        network.add_population(std::move(first));
        network.add_population(std::move(second));
        network.add_projection(std::move(input));
        network.add_projection(std::move(hidden));
        run.load(network, {input_uid}, {first_uid, second_uid});
        const auto messages =
            run.run(10, [](Step step) { return step == 2 ? SpikeData{0} : SpikeData{}; });
        EXPECT_EQ(send_times(messages, first_uid), test.first_times) << test.input_delay;
        EXPECT_EQ(send_times(messages, second_uid), test.second_times) << test.hidden_delay;
    }
}

// One message per population and step, indexes ascending whatever the input order.
TEST(CpuBackend, SendsOneAscendingMessagePerPopulationThatSpiked) {
    DirectRun run;
    LifPopulation first = population(5), second = population(3);
    std::vector<DeltaProjection::Synapse> synapses;
    // Line i feeds neuron 4 - i, so input lines {4, 0, 2} spike neurons 0, 4 and 2, which must
    // arrive ascending as {0, 2, 4}.
    for (size_t i = 0; i < 5; ++i) synapses.push_back(synapse(i, 4 - i, 1));
    DeltaProjection input = projection(UID(false), first.get_uid(), synapses);
    const UID first_uid = first.get_uid(), second_uid = second.get_uid(),
              input_uid = input.get_uid();
    Network network;
    network.add_population(std::move(first));
    network.add_population(std::move(second));
    network.add_projection(std::move(input));
    run.load(network, {input_uid}, {first_uid, second_uid});
    const auto messages = run.run(3, [](Step step) {
        return step == 1 ? SpikeData{4, 0, 2} : SpikeData{};
    });
    // The second population gets no input and stays silent, so there is one message in all,
    // stamped 2 for the spikes of step 1.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].header_.sender_uid_, first_uid);
    EXPECT_EQ(messages[0].header_.send_time_, 2u);
    EXPECT_EQ(messages[0].neuron_indexes_, (SpikeData{0, 2, 4}));
}

// Only output populations send their spikes, as on the Zorbi plug-in: a population without tags,
// or with another "io_type", sends nothing however often it spikes.
TEST(CpuBackend, SendsTheSpikesOfOutputPopulationsOnly) {
    DirectRun run;
    LifPopulation untagged = population(1), hidden = population(1), input_tagged = population(1),
                  shown = population(2);
    // Tags the backend must not take for output: hidden and input.
    hidden.get_tags()[ryn::core::tags::io_type_tag] = IOType::hidden;
    input_tagged.get_tags()[ryn::core::tags::io_type_tag] = IOType::input;
    const std::vector<UID> all = {untagged.get_uid(), hidden.get_uid(), input_tagged.get_uid(),
                                  shown.get_uid()};
    Network network;
    std::vector<UID> inputs;
    for (LifPopulation* cells : {&untagged, &hidden, &input_tagged, &shown}) {
        DeltaProjection input = projection(UID(false), cells->get_uid(), {synapse(0, 0, 1)});
        inputs.push_back(input.get_uid());
        network.add_projection(std::move(input));
        network.add_population(std::move(*cells));
    }
    // All four are listened to, but only the last is tagged output.
    run.load(network, inputs, all, std::vector<UID>{all[3]});
    const auto messages = run.run(3, [](Step) { return SpikeData{0}; });
    // Three steps, each spiking neuron 0 of every population, give exactly three messages, all
    // from the output population.
    ASSERT_EQ(messages.size(), 3u);
    for (const SpikeMessage& message : messages) {
        EXPECT_EQ(message.header_.sender_uid_, all[3]);
        EXPECT_EQ(message.neuron_indexes_, SpikeData{0});
    }
}

// A network the backend cannot run is refused when the run starts, naming what is wrong.
TEST(CpuBackend, RefusesInconsistentNetworksAtStart) {
    struct Case {
        const char* name;
        std::function<void(Network&, const UID& first, const UID& second)> build;
        const char* text;
    };
    const auto add = [](Network& network, DeltaProjection projection) {
        network.add_projection(std::move(projection));
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every case starts from a 3-neuron first population and a 2-neuron second one, loaded in that
    // order. Each case adds one defect, and the check looks for a fragment of the error text.
    const std::vector<Case> cases = {
        {"unknown target",
         [&](Network& n, const UID&, const UID&) {
             // A fresh UID() names no loaded population. The projection is an input, so only its
             // target is looked up.
             add(n, projection(UID(false), UID(), {synapse(0, 0, 1)}));
         },
         "postsynaptic population"},
        {"unknown source",
         [&](Network& n, const UID&, const UID& b) {
             // A presynaptic UID that is not nil makes the projection recurrent, so its unknown
             // source is looked up and refused.
             add(n, projection(UID(), b, {synapse(0, 0, 1)}));
         },
         "presynaptic population"},
        {"target index",
         [&](Network& n, const UID&, const UID& b) {
             // Neuron 2 of the 2-neuron second population; the valid range is 0..1.
             add(n, projection(UID(false), b, {synapse(0, 2, 1)}));
         },
         "postsynaptic neuron 2, out of range 0..1"},
        {"source index",
         [&](Network& n, const UID& a, const UID& b) {
             // Neuron 3 of the 3-neuron first population; the valid range is 0..2.
             add(n, projection(a, b, {synapse(3, 0, 1)}));
         },
         "presynaptic neuron 3, out of range 0..2"},
        {"delay 0",
         [&](Network& n, const UID& a, const UID& b) {
             add(n, projection(a, b, {synapse(0, 0, 1, 0)}));
         },
         "delay 0, out of range 1..1024"},
        {"delay 1025",
         [&](Network& n, const UID& a, const UID& b) {
             // One past the largest allowed delay.
             add(n, projection(a, b, {synapse(0, 0, 1, 1025)}));
         },
         "delay 1025"},
        {"weight NaN",
         [&](Network& n, const UID& a, const UID& b) {
             // fmt prints a NaN float as nan.
             add(n, projection(a, b, {synapse(0, 0, nan)}));
         },
         "weight nan"},
        {"inhibitory synapse",
         [&](Network& n, const UID& a, const UID& b) {
             auto s = synapse(0, 0, 1);
             // Any output type other than excitatory is refused; this one prints as 1.
             std::get<0>(s).output_type_ = ryn::synapse_traits::OutputType::INHIBITORY_CURRENT;
             add(n, projection(a, b, {s}));
         },
         "output type 1"},
        {"potential NaN",
         [&](Network& n, const UID&, const UID&) {
             ZorbiLifRecord neuron;
             neuron.potential_ = nan;
             // A third population whose only neuron starts at NaN, refused while _init reads
             // neurons.
             n.add_population(population(1, neuron));
         },
         "potential nan"},
    };
    for (const Case& test : cases) {
        DirectRun run;
        Network network;
        LifPopulation first = population(3), second = population(2);
        const UID first_uid = first.get_uid(), second_uid = second.get_uid();
        network.add_population(std::move(first));
        network.add_population(std::move(second));
        test.build(network, first_uid, second_uid);
        // No input projections and no listened populations: only whether start succeeds matters.
        run.load(network, {}, {});
        try {
            // The callback would stop at once, but start must throw first, from _init.
            run.backend->start([](Step) { return false; });
            ADD_FAILURE() << test.name << ": started";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(test.text), std::string::npos)
                << test.name << ": " << error.what();
        }
    }
}

// The plug-in keeps its own form of the projections, so the caller may release them at once.
TEST(CpuBackend, RunsANetworkThatTheCallerReleasedAfterLoading) {
    DirectRun run;
    UID first_uid, input_uid;
    {
        LifPopulation first = population(2);
        DeltaProjection input =
            projection(UID(false), first.get_uid(), {synapse(0, 1, 1), synapse(3, 0, 1)});
        first_uid = first.get_uid();
        input_uid = input.get_uid();
        Network network;
        network.add_population(std::move(first));
        network.add_projection(std::move(input));
        // The network, projection included, is destroyed when this block ends, right after
        // loading.
        run.load(network, {input_uid}, {first_uid});
    }
    std::vector<std::pair<Step, SpikeData>> spikes;
    for (const SpikeMessage& message :
         run.run(2, [](Step step) { return step == 0 ? SpikeData{3} : SpikeData{0}; })) {
        spikes.emplace_back(message.header_.send_time_, message.neuron_indexes_);
    }
    std::sort(spikes.begin(), spikes.end());
    EXPECT_EQ(spikes, (std::vector<std::pair<Step, SpikeData>>{{1, {0}}, {2, {1}}}));
}

// _step reads the tables that _init builds: until an _init completes it refuses.
TEST(CpuBackend, StepRefusesUntilInitialised) {
    DirectRun run;
    // Every refusal must leave the step counter at 0, so a refused _step does not advance.
    const auto expect_refused = [&run](const char* situation) {
        try {
            run.backend->_step();
            ADD_FAILURE() << situation << ": stepped";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), fmt::format("CPU backend {} is not initialised: _step needs a "
                                                "completed _init (start the backend first).",
                                                run.backend->get_uid()))
                << situation;
        }
        EXPECT_EQ(run.backend->get_step(), 0u) << situation;
    };
    expect_refused("never started");

    LifPopulation first = population(2);
    const UID first_uid = first.get_uid();
    Network good;
    good.add_population(population(2));
    Network bad;
    bad.add_population(std::move(first));
    bad.add_projection(projection(first_uid, first_uid, {synapse(0, 1, 1, 0)}));
    // A good network initialised by hand, so a completed _init comes before the failing one.
    run.backend->load_all_populations(good.get_populations());
    run.backend->_init();
    // The bad network has a recurrent synapse of delay 0, so start fails in _init. _step must
    // refuse even though an earlier _init had completed, because _init clears pending_rows_ before
    // it checks anything.
    run.load(bad, {}, {});
    EXPECT_THROW(run.backend->start([](Step) { return false; }), std::invalid_argument);
    expect_refused("start failed in _init");

    // Dropping the projections leaves the bad network's population, which runs one step and leaves
    // the counter at 1.
    run.backend->load_all_projections({});
    run.backend->start([](Step step) { return step < 1; });
    EXPECT_EQ(run.backend->get_step(), 1u);
}

TEST(CpuBackend, LoadingAgainRunsTheNewNetwork) {
    DirectRun run;
    LifPopulation first = population(1);
    DeltaProjection input = projection(UID(false), first.get_uid(), {synapse(0, 0, 1)});
    const UID first_uid = first.get_uid(), input_uid = input.get_uid();
    Network network;
    network.add_population(std::move(first));
    network.add_projection(std::move(input));
    run.load(network, {input_uid}, {first_uid});
    EXPECT_EQ(run.run(2, [](Step) { return SpikeData{0}; }).size(), 2u);

    // The projections are reloaded without the input one while the populations stay loaded; with
    // no input the neuron never spikes. The first run's messages were already unloaded.
    network.remove_projection(input_uid);
    run.backend->load_all_projections(network.get_projections());
    EXPECT_TRUE(run.run(4, [](Step) { return SpikeData{0}; }).empty());
}

// Neuron-rule cases end to end: neuron i of the case population is fed by line i (+1) and line
// 100 + i (-1) at the listed steps, and spikes exactly at the listed send times.
TEST(CpuBackend, NeuronRuleCasesGiveExactSpikeTimes) {
    struct Case {
        const char* name;
        ZorbiLifRecord neuron;
        std::vector<int> input;  // net input per step
        std::vector<Step> spike_times;
    };
    // The arguments follow the rule's flags in order, then activation threshold, negative
    // threshold, leak and reset value.
    const auto neuron = [](bool diff, bool reset, bool leak_rev, bool saturate, bool do_not_save,
                           uint16_t ath, uint16_t bth, int16_t leak, uint16_t reset_value) {
        ZorbiLifRecord r;
        r.is_diff_ = diff;
        r.is_reset_ = reset;
        r.leak_rev_ = leak_rev;
        r.saturate_ = saturate;
        r.do_not_save_ = do_not_save;
        r.activation_threshold_ = ath;
        r.negative_activation_threshold_ = bth;
        r.potential_leak_ = leak;
        r.potential_reset_value_ = reset_value;
        return r;
    };
    // Times are send stamps, one more than the spiking step. Example, "reset to a reset value"
    // (threshold 3, reset 2): step 0 adds 3, spikes (stamp 1) and resets to 2; step 1 reaches 3
    // (stamp 2); step 2 stays at 2; step 3 reaches 3 (stamp 4). "saturate then climb": -9 is
    // clamped to -3, then -1, 1 and 2, which spikes in step 3 (stamp 4).
    const std::vector<Case> cases = {
        {"reset integrates again from 0",
         neuron(false, true, true, true, false, 3, 10, 0, 0),
         {1, 1, 1, 1, 1, 1},
         {3, 6}},
        {"reset to a reset value",
         neuron(false, true, true, true, false, 3, 10, 0, 2),
         {3, 1, 0, 1},
         {1, 2, 4}},
        {"diff keeps the excess",
         neuron(true, false, true, true, false, 3, 10, 0, 0),
         {5, 0, 1, 0},
         {1, 3}},
        {"saturate then climb",
         neuron(false, true, true, true, false, 2, 3, 0, 0),
         {-9, 2, 2, 1},
         {4}},
        {"no saturate keeps the depth",
         neuron(false, true, true, false, false, 2, 30, 0, 0),
         {-9, 2, 2, 9},
         {4}},
        {"leak pulls to 0 from both sides",
         neuron(false, true, true, true, false, 4, 10, -1, 0),
         {-3, 0, 0, 5, 0},
         {4}},
        {"do_not_save needs it all in one step",
         neuron(false, true, true, true, true, 3, 10, 0, 0),
         {2, 2, 3, 1},
         {3}},
        {"keeps its value and fires on",
         neuron(false, false, true, true, false, 2, 10, 0, 0),
         {2, 0, 0, -1},
         {1, 2, 3}},
        {"threshold B with reset",
         neuron(false, true, true, false, false, 9, 2, 0, 5),
         {-3, 7, 0},
         {}},
    };
    DirectRun run;
    // One neuron per case, neuron i taking case i's record, so all cases run side by side in one
    // population.
    LifPopulation cells([&](size_t i) { return std::optional(cases[i].neuron); }, cases.size());
    std::vector<DeltaProjection::Synapse> synapses;
    for (size_t i = 0; i < cases.size(); ++i) {
        synapses.push_back(synapse(i, i, 1));
        synapses.push_back(synapse(100 + i, i, -1));
    }
    DeltaProjection input = projection(UID(false), cells.get_uid(), synapses);
    const UID cells_uid = cells.get_uid(), input_uid = input.get_uid();
    Network network;
    network.add_population(std::move(cells));
    network.add_projection(std::move(input));
    run.load(network, {input_uid}, {cells_uid});
    // Eight steps cover every case's input and its later spikes. A net input v is sent as |v|
    // copies of one line, which the backend applies once per copy. Example, "leak pulls to 0 from
    // both sides" (leak -1 with leak_rev): -3 becomes -2 after the reversed leak, then -1 and 0;
    // step 3 adds 5 and the leak takes 1, reaching the threshold 4 (stamp 4).
    const auto messages = run.run(8, [&](Step step) {
        SpikeData lines;
        for (uint32_t i = 0; i < cases.size(); ++i) {
            const int value = step < cases[i].input.size() ? cases[i].input[step] : 0;
            lines.insert(lines.end(), std::abs(value), value > 0 ? i : 100 + i);
        }
        return lines;
    });
    // Index i within the single population is case i.
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<Step> times;
        for (const auto& message : messages) {
            for (const uint32_t index : message.neuron_indexes_) {
                if (index == i) times.push_back(message.header_.send_time_);
            }
        }
        // The listener receives all steps at once, not in step order.
        std::sort(times.begin(), times.end());
        EXPECT_EQ(times, cases[i].spike_times) << cases[i].name;
    }
}

TEST(CpuBackend, RunsTheConformanceCase) {
    const ConformanceCase conformance = ryn::framework::testing::make_conformance_case();
    const auto expected = ryn::framework::testing::expected_conformance_spikes(conformance);
    // More than 40 expected spikes, so two silent runs cannot pass as agreement.
    EXPECT_GT(expected.size(), 40u);
    EXPECT_EQ(ryn::framework::testing::run_conformance_case(conformance, RYN_CPU_BACKEND_PATH),
              expected);
}

// Random networks against the literal reference simulation.
TEST(CpuBackend, MatchesTheReferenceOnRandomNetworks) {
    // A fixed seed draws the same 25 networks on every run, so a failing round can be reproduced.
    std::mt19937 random(2024);
    // The range is inclusive: pick(1, 3) gives 1, 2 or 3.
    const auto pick = [&](int low, int high) {
        return low + static_cast<int>(random() % (high - low + 1));
    };
    for (int round = 0; round < 25; ++round) {
        ConformanceCase test;
        std::vector<UID> populations;
        std::vector<size_t> sizes;
        const int population_count = pick(1, 3);
        for (int p = 0; p < population_count; ++p) {
            const size_t size = pick(1, 12);
            LifPopulation cells(
                [&](size_t) {
                    ZorbiLifRecord r;
                    r.is_diff_ = pick(0, 1);
                    r.is_reset_ = pick(0, 1);
                    r.leak_rev_ = pick(0, 1);
                    r.saturate_ = pick(0, 1);
                    // do_not_save is chosen in one draw out of five.
                    r.do_not_save_ = pick(0, 4) == 0;
                    r.activation_threshold_ = pick(1, 8);
                    r.negative_activation_threshold_ = pick(0, 12);
                    r.potential_leak_ = pick(-2, 2);
                    r.potential_reset_value_ = pick(0, 3);
                    r.potential_ = pick(-3, 3);
                    return std::optional(r);
                },
                size);
            populations.push_back(cells.get_uid());
            sizes.push_back(size);
            test.network.add_population(std::move(cells));
        }
        for (size_t p = 0; p < populations.size(); ++p) {
            std::vector<DeltaProjection::Synapse> input;
            const int input_count = pick(1, 30);
            for (int s = 0; s < input_count; ++s)
                input.push_back(
                    synapse(pick(0, 5), pick(0, sizes[p] - 1), pick(-3, 4), pick(1, 3)));
            DeltaProjection projection_in = projection(UID(false), populations[p], input);
            test.inputs.push_back({UID(), projection_in.get_uid(), [seed = random()](Step step) {
                                       std::mt19937 lines_random(seed + step);
                                       SpikeData lines;
                                       const int count = static_cast<int>(lines_random() % 6);
                                       for (int i = 0; i < count; ++i)
                                           lines.push_back(lines_random() % 7);
                                       return lines;
                                   }});
            test.network.add_projection(std::move(projection_in));
            // The target population q may be p itself, which gives synapses within one population.
            const size_t q = pick(0, populations.size() - 1);
            std::vector<DeltaProjection::Synapse> hidden;
            // The count may be 0, which also exercises a projection without synapses.
            const int hidden_count = pick(0, 30);
            for (int s = 0; s < hidden_count; ++s)
                hidden.push_back(
                    synapse(pick(0, sizes[p] - 1), pick(0, sizes[q] - 1), pick(-3, 3), pick(1, 4)));
            test.network.add_projection(projection(populations[p], populations[q], hidden));
        }
        // 40 steps against delays of at most 4 let spikes pass between populations many times.
        test.steps = 40;
        const auto expected = ryn::framework::testing::expected_conformance_spikes(test);
        // ASSERT stops at the first round that differs, and the message names it.
        ASSERT_EQ(
            ryn::framework::testing::run_conformance_case(std::move(test), RYN_CPU_BACKEND_PATH),
            expected)
            << "round " << round;
    }
}

}  // namespace
