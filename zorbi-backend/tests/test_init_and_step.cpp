/*
 * Tests when the Zorbi backend's _step may run and what its _init refuses. Network loads output
 * populations and one input projection into a fresh backend, wires a channel into the projection
 * and an observer onto the populations, and drives steps through start with a stop predicate.
 * _step throws logic_error until an _init completes. Removing a population or projection, or a
 * failed _init, leaves the backend uninitialised, while a plain load does not. _init refuses
 * unplaceable networks, projections into unloaded populations and a throwing interruption check,
 * and the backend still starts afterwards.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ryn/backends/zorbi/backend.h>
#include <ryn/core/messaging/spike_message.h>

#include "small_networks.h"

namespace ryn::backends::zorbi {
namespace {

using core::Step;
using core::UID;
using core::messaging::MessageHeader;
using core::messaging::SpikeMessage;
using core::tags::IOType;
using testing::DeltaProjection;
using testing::LifPopulation;
using testing::population;
using testing::projection;
using testing::synapse;
using testing::tagged;

// An output population fed by one input projection, loaded into a fresh backend with a channel
// subscribed; `run` sends lines and makes steps, `received` reads what the population sent.
struct Network {
    // Declared first because default member initialisers run in declaration order, and both
    // endpoints below are created on this backend's message bus.
    std::shared_ptr<core::Backend> backend = ZorbiBackend::create();
    // Key of the channel that load subscribes the input projection to; run sends its spike lines
    // under this UID.
    UID channel;
    core::MessageEndpoint channel_endpoint = backend->get_message_bus().create_endpoint();
    core::MessageEndpoint observer = backend->get_message_bus().create_endpoint();
    UID observer_uid;

    // Output UIDs are collected so the observer hears only the output populations; the projection
    // is tagged input and fed from channel, so lines sent there enter the network through it.
    void load(const std::vector<LifPopulation>& outputs, const DeltaProjection& input) {
        std::vector<core::AllPopulationsVariant> populations;
        std::vector<UID> senders;
        for (const auto& output : outputs) {
            populations.emplace_back(tagged(output, IOType::output));
            senders.push_back(output.get_uid());
        }
        backend->load_all_populations(populations);
        backend->load_all_projections({tagged(input, IOType::input)});
        backend->subscribe<SpikeMessage>(input.get_uid(), {channel});
        observer.subscribe<SpikeMessage>(observer_uid, senders);
    }

    // The lines are sent before start so they are waiting for the first step. The stop point is
    // relative: after one step, run(1) stops once step reaches 2.
    void run(Step steps, std::vector<uint32_t> lines = {}) {
        channel_endpoint.send_message(SpikeMessage{MessageHeader{channel, 0}, std::move(lines)});
        const Step until = backend->get_step() + steps;
        backend->start([until](Step step) { return step < until; });
    }

    std::vector<SpikeMessage> received() {
        // A zero timeout takes only messages already delivered, so received never blocks waiting
        // for spikes.
        observer.receive_all_messages(std::chrono::milliseconds(0));
        return observer.unload_messages<SpikeMessage>(observer_uid);
    }
};

// Calls _step directly and expects the not-initialised logic_error naming this backend's UID. The
// step counter must be unchanged afterwards, whether or not _step threw.
void expect_not_initialised(core::Backend& backend, const std::string& situation) {
    const Step step = backend.get_step();
    try {
        backend._step();
        ADD_FAILURE() << situation << ": stepped";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(error.what(),
                  fmt::format("Zorbi backend {} is not initialised: _step needs a completed _init "
                              "(start the backend first), and a removal of populations or "
                              "projections undoes it.",
                              backend.get_uid()))
            << situation;
    }
    EXPECT_EQ(backend.get_step(), step) << situation;
}

// _step reads the engine and the tables that _init builds: without them it refuses, and the
// next start initialises again.
TEST(ZorbiInitialisation, StepRefusesUntilInitialised) {
    // Each undo leaves the backend loaded but not initialised, in a different way; the first case
    // does nothing at all.
    struct Case {
        const char* situation;
        std::function<void(Network&, const LifPopulation&, const DeltaProjection&)> undo;
    };
    const Case cases[] = {
        {"never started", [](Network&, const LifPopulation&, const DeltaProjection&) {}},
        {"start failed in _init",
         [](Network& network, const LifPopulation&, const DeltaProjection&) {
             network.run(1);
             // A golden model with a 0x0 grid and no ports makes the next start fail inside _init
             // with runtime_error, after _uninit drops the earlier good initialisation. The
             // default golden model is restored so the final start can place the network.
             auto without_grid = std::make_unique<devices::zorbi::Zorbi_GM>();
             without_grid->load_core_grid_params(0, 0, {});
             network.backend->select_device(std::move(without_grid));
             network.backend->_uninit();
             EXPECT_THROW(network.run(1), std::runtime_error);
             network.backend->select_device(std::make_unique<devices::zorbi::Zorbi_GM>());
         }},
        {"projection removed",
         [](Network& network, const LifPopulation&, const DeltaProjection& input) {
             network.run(1);
             // Removal alone undoes initialisation, even though the same projection is loaded
             // straight back.
             network.backend->remove_projections({input.get_uid()});
             network.backend->load_all_projections({tagged(input, IOType::input)});
         }},
        {"population removed",
         [](Network& network, const LifPopulation& output, const DeltaProjection&) {
             network.run(1);
             network.backend->remove_populations({output.get_uid()});
             network.backend->load_all_populations({tagged(output, IOType::output)});
         }},
    };
    for (const auto& c : cases) {
        Network network;
        const auto output = population(1);
        const auto input = projection(UID(false), output.get_uid(), {synapse(0, 0)});
        network.load({output}, input);
        c.undo(network, output, input);
        expect_not_initialised(*network.backend, c.situation);
        // The next start builds everything again.
        network.run(1, {0});
        const auto messages = network.received();
        ASSERT_FALSE(messages.empty()) << c.situation;
        EXPECT_EQ(messages.back().header_.sender_uid_, output.get_uid()) << c.situation;
        EXPECT_EQ(messages.back().neuron_indexes_, (std::vector<uint32_t>{0})) << c.situation;
    }
}

// Loading leaves the placed network running (a load does not un-initialise): its steps still
// name the placed populations, whatever the backend now holds.
TEST(ZorbiInitialisation, StepsAfterALoadRunThePlacedNetwork) {
    Network network;
    const auto first = population(1);
    const auto second = population(1);
    const auto input = projection(UID(false), second.get_uid(), {synapse(0, 0), synapse(1, 0)});
    network.load({first, second}, input);
    network.run(1);
    network.backend->load_all_populations({tagged(population(1), IOType::output)});
    network.backend->load_all_projections({});
    network.run(1, {1});
    const auto messages = network.received();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].header_.sender_uid_, second.get_uid());
}

// Input lines are any size_t; a line that no spike message can name still costs no memory.
TEST(ZorbiInitialisation, FarInputLinesTakeNoTableOfTheirSize) {
    Network network;
    const auto output = population(1);
    network.load({output}, projection(UID(false), output.get_uid(),
                                      {synapse(size_t{1} << 40, 0), synapse(3, 0)}));
    network.run(1, {3});
    const auto messages = network.received();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].neuron_indexes_, (std::vector<uint32_t>{0}));
}

// A network the grid cannot hold is refused by _init before the placer builds anything, with a
// text that names what is wrong.
TEST(ZorbiInitialisation, RefusesWhatNoPlacementCanHoldNamingIt) {
    struct Case {
        const char* name;
        std::vector<testing::Synapse> synapses;
        std::string text;  // {0}: the input projection, {1}: the output population
    };
    auto inhibitory = synapse(0, 0);
    // Only the output type differs from a plain synapse(0, 0); std::get<0> reaches the synapse
    // part of what synapse returns.
    std::get<0>(inhibitory).output_type_ = synapse_traits::OutputType::INHIBITORY_CURRENT;
    // The limits follow the texts' own figures for the 16x16 grid: 131072 neurons, and 131072
    // relays of 31 steps each give the longest delay, 4063232. Three sources of delay 2000000 each
    // need ceil((2000000 - 31) / 31) = 64516 relays, 193548 in all, which is beyond 131072. Weight
    // 0.5 truncates to 0, outside 1..255.
    const Case cases[] = {
        {"delay of 2^32 - 1",
         {synapse(0, 0, 1.0F, 4294967295U)},
         "Delay 4294967295 of a synapse in projection with uid: {0} is longer than 4063232, the "
         "longest delay that the 16x16 core grid can realise (one relay neuron for every 31 "
         "steps, 131072 neurons in all)."},
        {"relays of many sources",
         {synapse(0, 0, 1.0F, 2000000), synapse(1, 0, 1.0F, 2000000), synapse(2, 0, 1.0F, 2000000)},
         "The synapse delays of the network need 193548 relay neurons (one for every 31 steps of "
         "each source's longest delay beyond the first 31), which with the 1 neurons to place "
         "exceed the 131072 neurons of the 16x16 core grid."},
        {"weight 0.5",
         {synapse(0, 0, 0.5F)},
         "No synapse of the network reaches the placement graph, so there is nothing to place: "
         "synapse 0 of projection {0} has weight 0.5, which truncates to 0; a placed synapse "
         "needs a weight of magnitude 1..255"},
        {"inhibitory synapse",
         {inhibitory},
         "No synapse of the network reaches the placement graph, so there is nothing to place: "
         "synapse 0 of projection {0} has output type 1; only excitatory (0) synapses are "
         "placed"},
        {"postsynaptic index",
         {synapse(0, 7)},
         "synapse 0 of projection {0} names postsynaptic neuron 7, out of range: population {1} "
         "has 1 neurons"},
    };
    for (const auto& c : cases) {
        Network network;
        const auto output = population(1);
        const auto input = projection(UID(false), output.get_uid(), c.synapses);
        network.load({output}, input);
        try {
            network.run(1);
            ADD_FAILURE() << c.name << ": started";
        } catch (const std::exception& error) {
            // fmt::runtime is needed because the case texts are not compile-time format strings;
            // texts that name only {0} simply leave the output UID unused.
            EXPECT_EQ(error.what(),
                      fmt::format(fmt::runtime(c.text), input.get_uid(), output.get_uid()))
                << c.name;
        }
        // Every refusal comes from start before any step, and _step keeps refusing afterwards.
        expect_not_initialised(*network.backend, c.name);
    }
}

// A projection into a population that is not loaded is refused by _init, naming both, and the
// backend stays uninitialised.
TEST(ZorbiInitialisation, RefusesAProjectionIntoAPopulationNotLoaded) {
    Network network;
    const auto output = population(1);
    // This UID is not among the loaded populations, so the projection targets nothing that _init
    // can place.
    const UID elsewhere;
    const auto stray = projection(UID(false), elsewhere, {synapse(0, 0)});
    network.load({output}, stray);
    try {
        network.run(1);
        ADD_FAILURE() << "started";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(),
                  fmt::format("projection {} has postsynaptic population {}, which is not loaded",
                              stray.get_uid(), elsewhere));
    }
    expect_not_initialised(*network.backend, "population not loaded");
}

// A distinct exception type, so EXPECT_THROW can tell the check's throw from any placement error.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// The interruption check of whoever runs the backend is asked during a long placement; what it
// throws leaves start unchanged, and the backend stays usable.
TEST(ZorbiInitialisation, PlacementEndsByTheInterruptionCheck) {
    Network network;
    const auto output = population(1);
    // A chain of about a thousand relay neurons: a placement of many steps.
    network.load({output}, projection(UID(false), output.get_uid(), {synapse(0, 0, 1.0F, 30000)}));
    int calls = 0;
    // Throwing on the 200th call requires placement to ask the check at least 200 times, and calls
    // ending at exactly 200 shows that the throw stops placement with no further checks.
    network.backend->set_interruption_check([&calls] {
        if (++calls == 200) throw Interrupted();
    });
    // The check's own exception type reaches the caller of start, and the backend is left not
    // running.
    EXPECT_THROW(network.run(1), Interrupted);
    EXPECT_EQ(calls, 200);
    EXPECT_FALSE(network.backend->running());
    expect_not_initialised(*network.backend, "interrupted placement");

    // With the check cleared, the same backend places the network and makes its first step, so
    // get_step reads 1.
    network.backend->set_interruption_check({});
    network.run(1);
    EXPECT_EQ(network.backend->get_step(), 1U);
}

}  // namespace
}  // namespace ryn::backends::zorbi
