// The core's active-axon neuron update against the literal axon-by-axon oracle, on random
// configurations and random input, tick after tick.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <velk/gm_core.h>

#include "support/literal_gm_core.h"
#include "support/recording_sink.h"

namespace velk {
namespace {

using Engine = std::mt19937_64;

int32_t Pick(Engine& engine, int32_t low, int32_t high) {
    return low + static_cast<int32_t>(engine() % static_cast<uint64_t>(high - low + 1));
}

// Mostly the core itself, sometimes one of its four neighbours.
void RandomOffset(Engine& engine, int32_t& dx, int32_t& dy) {
    dx = 0;
    dy = 0;
    switch (engine() % 8) {
        case 0:
            dx = Pick(engine, -1, 1);
            break;
        case 1:
            dy = Pick(engine, -1, 1);
            break;
        default:
            break;
    }
}

SpikeTarget RandomSpikeTarget(Engine& engine) {
    SpikeTarget target;
    int32_t dx = 0;
    int32_t dy = 0;
    RandomOffset(engine, dx, dy);
    target.set_dx(dx);
    target.set_dy(dy);
    target.set_axon(static_cast<uint32_t>(engine() % 512));
    // Delay 31 lands in the slot being processed; 0 in the next one.
    const uint32_t pick = engine() % 4;
    target.set_dt(pick == 0 ? 31 : (pick == 1 ? 0 : static_cast<uint32_t>(engine() % 32)));
    return target;
}

struct CoreSetup {
    ConfCoreCmdHdrPacket hdr;
    std::unique_ptr<CoreConfiguration> ccfg = std::make_unique<CoreConfiguration>();
    std::vector<NeuronConfiguration> ncfg = std::vector<NeuronConfiguration>(512);
};

NeuronTargets RandomTargets(Engine& engine) {
    NeuronTargets targets;
    targets.ath_spike_target = RandomSpikeTarget(engine);
    targets.bth_spike_target = RandomSpikeTarget(engine);
    int32_t dx = 0;
    int32_t dy = 0;
    RandomOffset(engine, dx, dy);
    targets.neuron_state_target.set_dx(dx);
    targets.neuron_state_target.set_dy(dy);
    targets.neuron_state_target.set_neuron(static_cast<uint32_t>(engine() % 512));
    // Sources of states and spikes are kept sparse so that the traffic stays moderate.
    uint16_t flags = static_cast<uint16_t>(engine() & 0x19F);
    if (engine() % 8 == 0) flags |= 1 << 5;
    if (engine() % 3 == 0) flags |= 1 << 6;
    if (engine() % 3 == 0) flags |= 1 << 7;
    targets.flags = NeuronCfgFlags::FromWord(flags);
    return targets;
}

// Every byte random: about half of the 512 axons act on the neuron.
NeuronConfiguration DenseNeuron(Engine& engine) {
    NeuronConfiguration cfg;
    for (uint8_t& byte : cfg.bytes) byte = static_cast<uint8_t>(engine());
    cfg.set_leak(Pick(engine, -4, 4));
    cfg.set_ath(static_cast<uint32_t>(engine() % 4 == 0 ? engine() % 65536 : engine() % 300));
    cfg.set_bth(static_cast<uint32_t>(engine() % 4 == 0 ? engine() % 65536 : engine() % 300));
    cfg.set_reset_value(
        static_cast<uint32_t>(engine() % 4 == 0 ? engine() % 65536 : engine() % 50));
    return cfg;
}

// As a mapped network configures a neuron: a few axons act on it, the rest have a type whose
// operation codes do nothing.
NeuronConfiguration SparseNeuron(Engine& engine) {
    NeuronConfiguration cfg = DenseNeuron(engine);
    cfg.set_ps_cop(3, 0);
    cfg.set_ns_cop(3, engine() % 2 == 0 ? 0 : 12);
    for (std::size_t axon = 0; axon < 512; ++axon) cfg.set_synapse_type(axon, 3);
    // Now and then about as many as the longest synapse list the core keeps.
    const int connected = engine() % 4 == 0 ? Pick(engine, 60, 72) : Pick(engine, 0, 14);
    for (int i = 0; i < connected; ++i) {
        cfg.set_synapse_type(engine() % 512, static_cast<uint32_t>(engine() % 3));
    }
    return cfg;
}

// Close to a neuron whose update only clears its state extension: most of what would make it
// act is switched off, but not always all of it.
void MakeNearlyIdle(Engine& engine, NeuronConfiguration& cfg, NeuronTargets& targets) {
    uint16_t flags = targets.flags.Word();
    for (int bit : {5, 6, 7}) {
        if (engine() % 4 != 0) flags &= static_cast<uint16_t>(~(1u << bit));
    }
    for (int bit : {0, 1, 3, 8}) {
        if (engine() % 2 != 0) flags &= static_cast<uint16_t>(~(1u << bit));
    }
    targets.flags = NeuronCfgFlags::FromWord(flags);
    if (engine() % 2 != 0) cfg.set_leak(0);
    if (engine() % 2 != 0) {
        for (std::size_t k = 0; k < 4; ++k) {
            cfg.set_ps_cop(k, 0);
            cfg.set_ns_cop(k, 0);
        }
    }
}

enum class Density { Dense, Mapped };

struct RandomNeuron {
    NeuronConfiguration cfg;
    NeuronTargets targets;
};

RandomNeuron MakeRandomNeuron(Engine& engine, Density density) {
    RandomNeuron neuron{DenseNeuron(engine), RandomTargets(engine)};
    if (density == Density::Mapped) {
        switch (engine() % 3) {
            case 0:
                neuron.cfg = SparseNeuron(engine);
                break;
            case 1:
                MakeNearlyIdle(engine, neuron.cfg, neuron.targets);
                break;
            default:
                break;
        }
    }
    return neuron;
}

CoreSetup RandomSetup(Engine& engine, Density density) {
    CoreSetup setup;
    setup.hdr.set_core_on(true);
    setup.hdr.set_north_enable(true);
    setup.hdr.set_south_enable(engine() % 2 != 0);
    setup.hdr.set_west_enable(true);
    setup.hdr.set_east_enable(engine() % 2 != 0);
    for (uint32_t axon = 0; axon < 512; ++axon) {
        SpikeTarget& resend = setup.ccfg->axon_resend[axon];
        if (engine() % 6 == 0) {
            resend = RandomSpikeTarget(engine);  // may chain and even cycle
        } else {
            resend.set_axon(axon);
            resend.set_dt(static_cast<uint32_t>(engine() % 32));
        }
    }
    for (std::size_t n = 0; n < 512; ++n) {
        const RandomNeuron neuron = MakeRandomNeuron(engine, density);
        setup.ccfg->targets[n] = neuron.targets;
        setup.ncfg[n] = neuron.cfg;
    }
    return setup;
}

struct Bench {
    std::unique_ptr<GmCore> core = std::make_unique<GmCore>(nullptr);
    std::array<testing::RecordingSink, 4> sinks;

    explicit Bench(const CoreSetup& setup) {
        core->LoadConf(setup.hdr, *setup.ccfg, setup.ncfg.data());
        core->ignore_port_enables = false;
        core->north_link = &sinks[0];
        core->south_link = &sinks[1];
        core->west_link = &sinks[2];
        core->east_link = &sinks[3];
    }
    void Post(SmdPacketInfo info, GmCore::Side side) { core->PostPacket(&info, side); }
};

SmdPacketInfo RandomInput(Engine& engine, uint8_t current_tick) {
    if (engine() % 5 == 0) {
        Chip2ChipNeuronState state;
        state.set_neuron(static_cast<uint32_t>(engine() % 512));
        state.set_ns(static_cast<int16_t>(engine() % 200) - 100);
        return {state, SmdPacketInfo::Type::Normal};
    }
    Chip2ChipSpike spike;
    spike.set_axon(static_cast<uint32_t>(engine() % 512));
    // Often the slot being processed, so that entries appear and flip in the middle of a tick.
    spike.set_dt(engine() % 2 == 0 ? current_tick : static_cast<uint32_t>(engine() % 32));
    spike.set_sign(engine() % 3 == 0);
    return {spike, SmdPacketInfo::Type::Normal};
}

void ExpectSameCores(const GmCore& fast, const GmCore& literal, int tick) {
    ASSERT_EQ(fast.tick(), literal.tick()) << "tick " << tick;
    ASSERT_EQ(fast.spike_activity, literal.spike_activity) << "tick " << tick;
    for (std::size_t n = 0; n < 512; ++n) {
        ASSERT_EQ(fast.neurons[n].state_, literal.neurons[n].state_)
            << "neuron " << n << " tick " << tick;
        ASSERT_EQ(fast.neurons[n].state_extension(), literal.neurons[n].state_extension())
            << "neuron " << n << " tick " << tick;
    }
    for (std::size_t slot = 0; slot < 32; ++slot) {
        ASSERT_EQ(std::memcmp(fast.scheduler_.Entries(slot), literal.scheduler_.Entries(slot), 512),
                  0)
            << "slot " << slot << " tick " << tick;
    }
}

void ExpectSameOutput(const Bench& fast, const Bench& literal, int tick) {
    for (std::size_t side = 0; side < 4; ++side) {
        const auto& a = fast.sinks[side].packets;
        const auto& b = literal.sinks[side].packets;
        ASSERT_EQ(a.size(), b.size()) << "side " << side << " tick " << tick;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].packet, b[i].packet)
                << "packet " << i << " side " << side << " tick " << tick;
        }
    }
}

// Runs a random core fast and literally side by side, with input arriving before, during and
// after each tick, and now and then a neuron reconfigured between ticks.
void ExpectFastMatchesLiteral(Density density) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        Engine engine(seed);
        const CoreSetup setup = RandomSetup(engine, density);
        Bench fast(setup);
        Bench literal(setup);
        // Entries of 3 only come from a loaded scheduler image.
        for (int i = 0; i < 400; ++i) {
            const std::size_t slot = engine() % 32;
            const std::size_t axon = engine() % 512;
            fast.core->scheduler_.Set(slot, axon, 3);
            literal.core->scheduler_.Set(slot, axon, 3);
        }
        for (int tick = 0; tick < 70; ++tick) {
            if (tick % 7 == 3) {
                const std::size_t n = engine() % 512;
                const RandomNeuron neuron = MakeRandomNeuron(engine, density);
                const auto state = static_cast<short>(Pick(engine, -300, 300));
                fast.core->neurons[n].LoadConf(neuron.cfg, neuron.targets, state);
                literal.core->neurons[n].LoadConf(neuron.cfg, neuron.targets, state);
            }
            if (tick % 11 == 5) {
                // One configuration word as the configuration protocol writes it.
                const std::size_t n = engine() % 512;
                const std::size_t index = engine() % 39;
                const auto word = static_cast<unsigned int>(engine());
                fast.core->neurons[n].SetCfg(index, word);
                literal.core->neurons[n].SetCfg(index, word);
            }
            // Input arrives before the tick and between neuron updates.
            std::vector<std::pair<std::size_t, SmdPacketInfo>> input;
            const int count = Pick(engine, 0, 60);
            for (int i = 0; i < count; ++i) {
                input.emplace_back(engine() % 513, RandomInput(engine, fast.core->tick()));
            }
            for (std::size_t neuron = 0; neuron < 512; ++neuron) {
                for (const auto& [when, info] : input) {
                    if (when != neuron) continue;
                    fast.Post(info, GmCore::Side::North);
                    literal.Post(info, GmCore::Side::North);
                }
                fast.core->ProcessNeuron(neuron);
                literal::ProcessNeuron(*literal.core, neuron);
            }
            for (const auto& [when, info] : input) {
                if (when != 512) continue;  // after the tick, into the next one
                fast.Post(info, GmCore::Side::South);
                literal.Post(info, GmCore::Side::South);
            }
            ExpectSameCores(*fast.core, *literal.core, tick);
            ExpectSameOutput(fast, literal, tick);
            if (::testing::Test::HasFatalFailure()) return;
        }
        std::size_t sent = 0;
        for (const auto& sink : fast.sinks) sent += sink.packets.size();
        EXPECT_GT(sent, 100u) << "the random cores must be busy to prove anything";
    }
}

TEST(FastNeuronUpdate, MatchesTheLiteralUpdateOnRandomCoresAndInput) {
    ExpectFastMatchesLiteral(Density::Dense);
}

// Few synapses per neuron and many neurons that only clear their state extension, as in a
// mapped network.
TEST(FastNeuronUpdate, MatchesTheLiteralUpdateOnMappedLikeCores) {
    ExpectFastMatchesLiteral(Density::Mapped);
}

TEST(FastNeuronUpdate, SpikeLandingInTheCurrentSlotReachesOnlyNeuronsNotYetUpdated) {
    auto core = std::make_unique<GmCore>(nullptr);
    core->core_on = true;
    NeuronConfiguration cfg;
    cfg.set_ps_cop(0, 1);
    cfg.set_ns_cop(0, 5);
    cfg.set_arg(0, 10);
    cfg.set_ath(1000);
    cfg.set_bth(1000);
    for (std::size_t n = 0; n < 512; ++n) core->neurons[n].LoadConf(cfg, NeuronTargets{}, 0);
    for (uint32_t axon = 0; axon < 512; ++axon) core->axon_resend[axon].set_axon(axon);

    Chip2ChipSpike spike;
    spike.set_axon(70);
    spike.set_dt(0);
    for (std::size_t n = 0; n < 512; ++n) {
        if (n == 100) {
            SmdPacketInfo info{spike, SmdPacketInfo::Type::Normal};
            core->PostPacket(&info, GmCore::Side::Inner);
        }
        if (n == 300) {
            spike.set_sign(1);  // the entry flips from positive to negative
            SmdPacketInfo info{spike, SmdPacketInfo::Type::Normal};
            core->PostPacket(&info, GmCore::Side::Inner);
        }
        core->ProcessNeuron(n);
    }
    EXPECT_EQ(core->neurons[99].state_, 0);
    EXPECT_EQ(core->neurons[100].state_, 10);
    EXPECT_EQ(core->neurons[299].state_, 10);
    EXPECT_EQ(core->neurons[300].state_, -10);
    EXPECT_EQ(core->neurons[511].state_, -10);
    EXPECT_EQ(core->scheduler_.Get(0, 70), 0) << "cleared with the slot";
}

}  // namespace
}  // namespace velk
