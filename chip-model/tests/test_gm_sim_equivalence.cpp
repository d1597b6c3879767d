// The grid simulator with the cores' active-axon update against the same grid ticked with the
// literal update, on random networks and random input scenarios.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <velk/test/gm_sim.h>
#include <velk/test/random_ann.h>
#include <velk/test/random_ann_step.h>

#include "support/grid_builder.h"
#include "support/literal_gm_core.h"

namespace velk::test {
namespace {

void ExpectSameCores(const GmSim& fast, const GmSim& literal) {
    ASSERT_EQ(fast.cores.size(), literal.cores.size());
    for (std::size_t k = 0; k < fast.cores.size(); ++k) {
        const GmCore& a = *fast.cores[k];
        const GmCore& b = *literal.cores[k];
        ASSERT_EQ(a.tick(), b.tick());
        ASSERT_EQ(a.spike_activity, b.spike_activity) << "core " << k;
        for (std::size_t n = 0; n < 512; ++n) {
            ASSERT_EQ(a.neurons[n].state_, b.neurons[n].state_) << "core " << k << " neuron " << n;
            ASSERT_EQ(a.neurons[n].state_extension_, b.neurons[n].state_extension_);
        }
        for (std::size_t slot = 0; slot < 32; ++slot) {
            ASSERT_EQ(std::memcmp(a.scheduler_.Entries(slot), b.scheduler_.Entries(slot), 512), 0)
                << "core " << k << " slot " << slot;
        }
    }
}

TEST(GridEquivalence, FastAndLiteralGridsSendTheSamePacketsTickByTick) {
    for (uint64_t seed : {31u, 32u, 33u}) {
        RandomAnn generator;
        std::mt19937_64 engine(seed);
        RandomAnn::Params params = testing::BusyNetworkParams();
        params.force_do_not_save = seed == 33;
        const nnhw::Structure network =
            generator.GetRandomAnn(testing::PortedGrid(3, 4), params, engine);
        auto fast = std::make_unique<GmSim>();
        auto literal = std::make_unique<GmSim>();
        fast->Init(network);
        literal->Init(network);
        RandomAnnStep step;
        std::size_t total_out = 0;
        for (int tick = 0; tick < 40; ++tick) {
            const std::vector<ScenarioPacket> input = step.GetRandomAnnStep(
                network, testing::BusyScenarioParams(), generator.axon_classes, engine);
            fast->PostNeuronStates(input);
            fast->PostSpikes(input);
            literal->PostNeuronStates(input);
            literal->PostSpikes(input);
            fast->Tick();
            literal::Tick(*literal);
            ASSERT_EQ(fast->tick, literal->tick);
            ASSERT_EQ(fast->out_packets, literal->out_packets)
                << "seed " << seed << " tick " << tick;
            total_out += fast->out_packets.size();
            fast->out_packets.clear();
            literal->out_packets.clear();
        }
        ExpectSameCores(*fast, *literal);
        EXPECT_GT(total_out, 1000u) << "the network must reach its ports to prove anything";
    }
}

}  // namespace
}  // namespace velk::test
