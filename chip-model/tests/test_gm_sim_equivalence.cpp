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
            ASSERT_EQ(a.neurons[n].state_extension(), b.neurons[n].state_extension());
        }
        for (std::size_t slot = 0; slot < 32; ++slot) {
            ASSERT_EQ(std::memcmp(a.scheduler_.Entries(slot), b.scheduler_.Entries(slot), 512), 0)
                << "core " << k << " slot " << slot;
        }
    }
}

// As a mapped network configures its cores: most neurons see a few axons, many do nothing but
// clear the neuron-state values that reach them, and one core is left wholly idle.
void MakeMappedLike(nnhw::Structure& network, std::mt19937_64& engine) {
    for (int32_t r = 0; r < network.rows; ++r) {
        for (int32_t c = 0; c < network.cols; ++c) {
            nnhw::ZorbyCore& core = testing::FullCoreAt(network, r, c);
            const bool idle_core = r == 1 && c == 1;
            for (std::size_t n = 0; n < 512; ++n) {
                NeuronConfiguration& cfg = core.ncfg[n];
                NeuronTargets& targets = core.ccfg.targets[n];
                const uint64_t kind = idle_core ? 0 : engine() % 3;
                if (kind == 2) continue;
                for (std::size_t axon = 0; axon < 512; ++axon) {
                    const bool connected = kind == 1 && engine() % 40 == 0;
                    cfg.set_synapse_type(axon, connected ? static_cast<uint32_t>(engine() % 3) : 3);
                }
                cfg.set_ps_cop(3, 0);
                cfg.set_ns_cop(3, 0);
                if (kind == 0) {
                    if (engine() % 4 != 0) cfg.set_leak(0);
                    targets.flags = NeuronCfgFlags::FromWord(static_cast<uint16_t>(
                        targets.flags.Word() & (engine() % 4 == 0 ? 0x1F : 0x04)));
                }
            }
        }
    }
}

void ExpectSameRuns(bool mapped_like) {
    for (uint64_t seed : {31u, 32u, 33u}) {
        RandomAnn generator;
        std::mt19937_64 engine(seed);
        RandomAnn::Params params = testing::BusyNetworkParams();
        params.force_do_not_save = seed == 33;
        nnhw::Structure network = generator.GetRandomAnn(testing::PortedGrid(3, 4), params, engine);
        if (mapped_like) MakeMappedLike(network, engine);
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
        EXPECT_GT(total_out, mapped_like ? 100u : 1000u)
            << "the network must reach its ports to prove anything";
    }
}

TEST(GridEquivalence, FastAndLiteralGridsSendTheSamePacketsTickByTick) {
    ExpectSameRuns(false);
}

TEST(GridEquivalence, MappedLikeGridsSendTheSamePacketsTickByTick) {
    ExpectSameRuns(true);
}

}  // namespace
}  // namespace velk::test
