/*
 * Tests RandomAnnStep, which draws one step of input packets for a network made by RandomAnn. A
 * fixture builds that network with a fixed seed for each test and keeps the generator, so its axon
 * classes can be passed to GetRandomAnnStep. The tests check that packets depend only on the seed
 * and that they enter through board ports towards cores inside or just beyond the grid. Neuron
 * states must precede spikes and signs must match the axon classes. Further cases cover the engine
 * draws of an empty step, errors for too few attempts, empty ranges and off-edge ports, and the
 * parameters' text form.
 */
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/nnhw/port.h>
#include <velk/test/random_ann.h>
#include <velk/test/random_ann_step.h>

#include "support/grid_builder.h"

namespace velk::test {
namespace {

using testing::BusyNetworkParams;
using testing::BusyScenarioParams;
using testing::MakePort;
using testing::PortedGrid;

// A random network on a 3 x 4 grid with board ports on its north and south edges.
class RandomScenario : public ::testing::Test {
protected:
    // Seed 21 gives every test the same network; the generator is kept because its axon_classes
    // describe that network.
    void SetUp() override {
        std::mt19937_64 engine(21);
        network = generator.GetRandomAnn(PortedGrid(3, 4), BusyNetworkParams(), engine);
    }
    RandomAnn generator;
    nnhw::Structure network;
};

// One step object makes both calls, so its result must not depend on an earlier call.
TEST_F(RandomScenario, SameSeedGivesTheSamePackets) {
    RandomAnnStep step;
    std::mt19937_64 first(5);
    std::mt19937_64 second(5);
    const std::vector<ScenarioPacket> packets =
        step.GetRandomAnnStep(network, BusyScenarioParams(), generator.axon_classes, first);
    EXPECT_FALSE(packets.empty());
    EXPECT_EQ(step.GetRandomAnnStep(network, BusyScenarioParams(), generator.axon_classes, second),
              packets);
}

TEST_F(RandomScenario, PacketsEnterThroughBoardPortsTowardsActiveCoresOrTheOutside) {
    RandomAnnStep::Params params = BusyScenarioParams();
    // ns_min 5 guarantees neuron-state packets in every round.
    params.ns_min = 5;
    params.spike_transit = 0.3;
    params.ns_transit = 0.3;
    params.spike_backward_ratio = 1.0;
    params.ns_backward_ratio = 1.0;
    RandomAnnStep step;
    std::mt19937_64 engine(6);
    // One engine runs on through all 20 rounds, so each round draws a different step.
    for (int round = 0; round < 20; ++round) {
        // Binding the returned vector to a const reference keeps the temporary alive for the whole
        // round.
        const std::vector<ScenarioPacket>& packets =
            step.GetRandomAnnStep(network, params, generator.axon_classes, engine);
        bool spikes_started = false;
        std::size_t states = 0;
        std::size_t spikes = 0;
        for (const ScenarioPacket& packet : packets) {
            ASSERT_LT(packet.port(), network.ports.size());
            const nnhw::Port& port = network.ports[packet.port()];
            const bool spike = packet.packet.GetType() == Chip2ChipPacket::Type::Spike;
            ASSERT_TRUE(spike || packet.packet.GetType() == Chip2ChipPacket::Type::Ns);
            ASSERT_FALSE(!spike && spikes_started) << "neuron states come first";
            // Tracking only the last packet's kind is enough: once a spike has appeared, any later
            // neuron state fails the check above.
            spikes_started = spike;
            spike ? ++spikes : ++states;
            const int32_t dx = spike ? Chip2ChipSpike(packet.packet).dx()
                                     : Chip2ChipNeuronState(packet.packet).dx();
            const int32_t dy = spike ? Chip2ChipSpike(packet.packet).dy()
                                     : Chip2ChipNeuronState(packet.packet).dy();
            const auto line = static_cast<unsigned char>(packet.packet.line());
            // The packet's offsets are read inwards from the crossing point of its line, giving
            // the destination core.
            const CoreAdr to = nnhw::ConvertToAbsAdr(port, dx, dy, line, nnhw::PortDir::In);
            const bool inside = to.row >= 0 && to.row < 3 && to.col >= 0 && to.col < 4;
            // Rows -1 and 3 lie one row beyond the north and south edges of the 3-row grid.
            const bool just_outside = (to.row == -1 || to.row == 3) && to.col >= 0 && to.col < 4;
            EXPECT_TRUE(inside || just_outside) << to.row.value << "," << to.col.value;
            if (spike && inside) {
                const Chip2ChipSpike s(packet.packet);
                // Sign 1 goes with a class-2 (negative) axon at the destination and 0 with any
                // other class.
                EXPECT_EQ(s.sign(),
                          generator.axon_classes(to.row, to.col)[s.axon()] == 2 ? 1u : 0u);
                EXPECT_LE(s.dt(), 3u);
            }
        }
        EXPECT_GE(states, params.ns_min);
        EXPECT_LE(states, params.ns_max);
        EXPECT_GE(spikes, params.spike_min);
        EXPECT_LE(spikes, params.spike_max);
    }
}

// With all four counts at zero the step makes no packets and exactly two engine draws; the
// expected engine is a copy advanced by two.
TEST_F(RandomScenario, NoPacketsMeansOnlyTheTwoCountDraws) {
    RandomAnnStep::Params params = BusyScenarioParams();
    params.ns_min = params.ns_max = params.spike_min = params.spike_max = 0;
    RandomAnnStep step;
    std::mt19937_64 engine(8);
    std::mt19937_64 expected = engine;
    expected.discard(2);
    EXPECT_TRUE(step.GetRandomAnnStep(network, params, generator.axon_classes, engine).empty());
    EXPECT_EQ(engine, expected);
}

// Zero or one attempt is not enough for this scenario, and both fail with code -7.
TEST_F(RandomScenario, TooFewAttemptsFailWithCodeSeven) {
    for (uint32_t attempts : {0u, 1u}) {
        RandomAnnStep::Params params = BusyScenarioParams();
        params.rnd_attempts = attempts;
        RandomAnnStep step;
        std::mt19937_64 engine(9);
        try {
            step.GetRandomAnnStep(network, params, generator.axon_classes, engine);
            ADD_FAILURE() << "no error with " << attempts << " attempts";
        } catch (const quorl::Error& error) {
            EXPECT_EQ(error.code(), -7);
            EXPECT_STREQ(error.MessageOrEmpty(),
                         "Exceeded rnd_attempts parameter, function arguments may be incorrect");
        }
    }
}

TEST_F(RandomScenario, EmptyRangesAreRefused) {
    struct Case {
        void (*spoil)(RandomAnnStep::Params&);
        const char* message;
    };
    // Each case spoils one range through a captureless lambda, which converts to the function
    // pointer; the comma expression sets both bounds.
    const Case cases[] = {
        {[](RandomAnnStep::Params& p) { p.spike_min = 5, p.spike_max = 4; },
         "spike count range 5..4 is empty"},
        {[](RandomAnnStep::Params& p) { p.ns_min = 1, p.ns_max = 0; },
         "neuron-state count range 1..0 is empty"},
        {[](RandomAnnStep::Params& p) { p.spike_dt_min = 3, p.spike_dt_max = 2; },
         "spike_dt range 3..2 is empty"},
    };
    for (const Case& c : cases) {
        RandomAnnStep::Params params = BusyScenarioParams();
        c.spoil(params);
        RandomAnnStep step;
        std::mt19937_64 engine(11);
        try {
            step.GetRandomAnnStep(network, params, generator.axon_classes, engine);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const quorl::Error& error) {
            EXPECT_EQ(error.code(), -2);
            EXPECT_STREQ(error.MessageOrEmpty(), c.message);
        }
    }
}

// On a 3-row grid the north edge is row 0 and the south edge row 2, so tangents 1 and 0 move both
// ports off their edges, and the step throws.
TEST_F(RandomScenario, PortsOffTheBorderAreNotUsed) {
    network.ports[0].tangent = 1;  // north port no longer on the north edge
    network.ports[1].tangent = 0;  // south port no longer on the south edge
    RandomAnnStep step;
    std::mt19937_64 engine(10);
    EXPECT_THROW(
        step.GetRandomAnnStep(network, BusyScenarioParams(), generator.axon_classes, engine),
        quorl::Error);
}

// This text form separates name and value with a space, unlike the name=value form of
// RandomAnn::Params.
TEST(RandomScenarioParams, TextListsNineFields) {
    RandomAnnStep::Params params = BusyScenarioParams();
    params.spike_dt_max = 7;
    std::ostringstream text;
    text << params;
    EXPECT_EQ(text.str(),
              "spike_min 10\nspike_max 40\nspike_transit 0.1\nspike_dt_min 0\nspike_dt_max 7\n"
              "ns_min 0\nns_max 10\nns_transit 0.1\nns_shift 0\n");
}

}  // namespace
}  // namespace velk::test
