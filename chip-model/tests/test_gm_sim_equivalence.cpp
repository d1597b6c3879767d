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
        ASSERT_EQ(fast.cores[k] == nullptr, literal.cores[k] == nullptr) << "core " << k;
        if (fast.cores[k] == nullptr) continue;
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

// Three cores do nothing but clear the neuron-state values that reach them. Core (1, 1) gets
// values only for neurons later than their senders, which it clears in the same tick: it turns
// idle between ticks and is woken up in the middle of each. Core (2, 3) gets values for earlier
// neurons, which it holds over into the next tick. Core (0, 0) gets none from other cores.
enum class Inflow { Later, Earlier, None };
struct IdleCore {
    int32_t row;
    int32_t col;
    Inflow inflow;
};
constexpr IdleCore kIdleCores[] = {
    {1, 1, Inflow::Later}, {2, 3, Inflow::Earlier}, {0, 0, Inflow::None}};

const IdleCore* IdleCoreAt(int32_t row, int32_t col) {
    for (const IdleCore& idle : kIdleCores) {
        if (idle.row == row && idle.col == col) return &idle;
    }
    return nullptr;
}

// Makes neuron n of core (row, col) send its state to the idle core, to a neuron on the idle
// core's side of n (or send nothing when there is none).
void AimAt(const IdleCore& idle, int32_t row, int32_t col, std::size_t n, NeuronTargets& targets,
           std::mt19937_64& engine) {
    const bool later = idle.inflow == Inflow::Later;
    const bool possible = idle.inflow != Inflow::None && (later ? n < 511 : n > 0);
    NeuronCfgFlags flags = targets.flags;
    flags.set_ns_source(possible);
    targets.flags = flags;
    targets.neuron_state_target.set_dx(col - idle.col);
    targets.neuron_state_target.set_dy(idle.row - row);
    if (possible) {
        const std::size_t neuron = later ? n + 1 + engine() % (511 - n) : engine() % n;
        targets.neuron_state_target.set_neuron(static_cast<uint32_t>(neuron));
    }
}

// As a mapped network configures its cores: most neurons see a few axons, many do nothing but
// clear the neuron-state values that reach them, and the idle cores above hear from neurons of
// the other cores.
void MakeMappedLike(nnhw::Structure& network, std::mt19937_64& engine) {
    for (int32_t r = 0; r < network.rows; ++r) {
        for (int32_t c = 0; c < network.cols; ++c) {
            nnhw::ZorbyCore& core = testing::FullCoreAt(network, r, c);
            const bool idle_core = IdleCoreAt(r, c) != nullptr;
            for (std::size_t n = 0; n < 512; ++n) {
                NeuronConfiguration& cfg = core.ncfg[n];
                NeuronTargets& targets = core.ccfg.targets[n];
                const NeuronStateTarget& state_target = targets.neuron_state_target;
                const IdleCore* addressed =
                    IdleCoreAt(r + state_target.dy(), c - state_target.dx());
                if (!idle_core && addressed == nullptr && engine() % 8 == 0) {
                    addressed = &kIdleCores[engine() % 2];
                }
                if (!idle_core && addressed != nullptr) AimAt(*addressed, r, c, n, targets, engine);

                const uint64_t kind = idle_core ? 0 : engine() % 3;
                if (kind == 2) continue;
                for (std::size_t axon = 0; axon < 512; ++axon) {
                    const bool connected = kind == 1 && engine() % 40 == 0;
                    cfg.set_synapse_type(axon, connected ? static_cast<uint32_t>(engine() % 3) : 3);
                }
                cfg.set_ps_cop(3, 0);
                cfg.set_ns_cop(3, 0);
                if (idle_core) {
                    // Neither a leak nor a threshold rule changes an unsaved or a leak-free state.
                    targets.flags = NeuronCfgFlags::FromWord(
                        static_cast<uint16_t>(targets.flags.Word() & 0x14));
                    if (!targets.flags.do_not_save()) cfg.set_leak(0);
                } else if (kind == 0) {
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
            if (mapped_like && tick == 20) {
                // A leaking neuron loaded into the silent idle core is updated from now on.
                const std::size_t core = kIdleCores[2].row * network.cols + kIdleCores[2].col;
                NeuronConfiguration cfg;
                cfg.set_leak(3);
                cfg.set_ath(1000);
                for (GmSim* sim : {fast.get(), literal.get()}) {
                    sim->cores[core]->neurons[200].LoadConf(cfg, NeuronTargets{}, 0);
                }
            }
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
