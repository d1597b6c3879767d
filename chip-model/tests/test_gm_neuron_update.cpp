/*
 * Tests GmCore's per-neuron update. For each NeuronCase, one neuron's codes, thresholds, leak,
 * flags and scheduled spikes are loaded, and ProcessNeuron is run for neuron 0. The test then
 * compares the state, the packets sent east (rendered by Describe) and bit 0 of spike_activity[0].
 * Further tests check the delivery slot written into emitted spikes, the slot clearing and tick
 * advance after neuron 511, what Tick does on a core that is off, and what Reset keeps.
 */
#include <cctype>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velk/gm_core.h>

#include "support/recording_sink.h"

namespace velk {
namespace {

// Flag bits of a neuron.
constexpr uint16_t kDiff = 1 << 0;
constexpr uint16_t kReset = 1 << 1;
constexpr uint16_t kLeakRev = 1 << 2;
constexpr uint16_t kSaturate = 1 << 3;
constexpr uint16_t kDoNotSave = 1 << 4;
constexpr uint16_t kNsSource = 1 << 5;
constexpr uint16_t kAthEnable = 1 << 6;
constexpr uint16_t kBthEnable = 1 << 7;
constexpr uint16_t kNsTarget = 1 << 8;

struct Spike {
    uint16_t axon;
    uint8_t entry;  // 1 positive, 2 negative
    // Synapse type 0 to 3 given to this axon; it selects which 4-bit code of ps_cop or ns_cop
    // applies.
    uint8_t synapse_type;
};

struct NeuronCase {
    const char* name;
    int16_t state;
    // Written into state_extension before the update. Only kNsTarget adds it to the state, and it
    // reads 0 after the update either way.
    int16_t extension;
    uint16_t flags;
    // Holds four 4-bit codes, with the low nibble for type 0. For example, 0x0300 gives type 2
    // code 3 with operand 3, so a positive type-2 spike takes 10 to 13.
    uint16_t ps_cop;
    // Used for entries 2 and 3. For example, 0x0700 gives type 2 code 7 with operand 3, so a
    // negative spike takes 10 to 7.
    uint16_t ns_cop;
    int16_t leak;
    // Unsigned 16 bits, and A fires when the state reaches it, so 32768 lies beyond any int16_t
    // state.
    uint16_t ath;
    // B fires only when the state is below minus bth: -40 with bth 40 does not fire, and bth 0
    // fires for every negative state.
    uint16_t bth;
    uint16_t reset_value;
    std::vector<Spike> spikes;
    int16_t expected_state;
    // Emitted packets in order: "A" and "B" for threshold spikes, "ns=<value>" for states.
    std::string expected_output;
    // Expected bit 0 of spike_activity[0]. In these cases it is set only when an enabled threshold
    // fires.
    bool expected_active;
};

// Operands 1, 2, 3, 4 for codes 1/5, 2/6, 3/7, 4/8.
const std::vector<NeuronCase> kNeuronCases = {
    {"idle neuron stays at zero", 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, "", false},
    {"positive spike uses ps_cop of its type",
     10,
     0,
     0,
     0x0300,
     0x0700,
     0,
     1000,
     1000,
     0,
     {{5, 1, 2}},
     13,
     "",
     false},
    {"negative spike uses ns_cop of its type",
     10,
     0,
     0,
     0x0300,
     0x0700,
     0,
     1000,
     1000,
     0,
     {{5, 2, 2}},
     7,
     "",
     false},
    {"codes 9 to 15 do nothing",
     10,
     0,
     0,
     0xF9AB,
     0xCDEF,
     0,
     1000,
     1000,
     0,
     {{1, 1, 0}, {2, 1, 1}, {3, 2, 2}, {4, 2, 3}},
     10,
     "",
     false},
    {"several spikes add up, each axon by its own type",
     0,
     0,
     0,
     0x4321,
     0x8765,
     0,
     1000,
     1000,
     0,
     {{0, 1, 0}, {100, 1, 3}, {511, 2, 1}},
     1 + 4 - 2,
     "",
     false},
    {"entry 3 reads as negative",
     10,
     0,
     0,
     0x0001,
     0x0005,
     0,
     1000,
     1000,
     0,
     {{9, 3, 0}},
     9,
     "",
     false},
    {"32767 plus one wraps and fires threshold B",
     32767,
     0,
     kBthEnable | kSaturate,
     0x0001,
     0,
     0,
     1000,
     100,
     0,
     {{0, 1, 0}},
     -100,
     "B",
     true},
    {"ath of 32768 never fires",
     32767,
     0,
     kAthEnable | kReset,
     0,
     0,
     0,
     32768,
     1000,
     0,
     {},
     32767,
     "",
     false},
    {"v equal to ath fires A and keeps v",
     50,
     0,
     kAthEnable,
     0,
     0,
     0,
     50,
     1000,
     0,
     {},
     50,
     "A",
     true},
    {"v equal to minus bth does not fire B",
     -40,
     0,
     kBthEnable,
     0,
     0,
     0,
     1000,
     40,
     0,
     {},
     -40,
     "",
     false},
    {"bth 0 fires B for every negative value",
     -1,
     0,
     kBthEnable | kDiff,
     0,
     0,
     0,
     1000,
     0,
     0,
     {},
     -1,
     "B",
     true},
    {"bth 0 does not fire for zero", 0, 0, kBthEnable, 0, 0, 0, 1000, 0, 0, {}, 0, "", false},
    {"A with reset and diff resets to reset_value",
     60,
     0,
     kAthEnable | kReset | kDiff,
     0,
     0,
     0,
     50,
     1000,
     7,
     {},
     7,
     "A",
     true},
    {"A with diff subtracts ath",
     60,
     0,
     kAthEnable | kDiff,
     0,
     0,
     0,
     50,
     1000,
     7,
     {},
     10,
     "A",
     true},
    {"B with reset and diff sets minus reset_value",
     -60,
     0,
     kBthEnable | kReset | kDiff,
     0,
     0,
     0,
     1000,
     50,
     7,
     {},
     -7,
     "B",
     true},
    {"B with diff adds bth", -60, 0, kBthEnable | kDiff, 0, 0, 0, 1000, 50, 7, {}, -10, "B", true},
    {"B saturate wins over reset",
     -60,
     0,
     kBthEnable | kSaturate | kReset,
     0,
     0,
     0,
     1000,
     50,
     7,
     {},
     -50,
     "B",
     true},
    {"B without a rule keeps v", -60, 0, kBthEnable, 0, 0, 0, 1000, 50, 7, {}, -60, "B", true},
    {"crossing ath without enable still resets but is not active",
     60,
     0,
     kReset,
     0,
     0,
     0,
     50,
     1000,
     3,
     {},
     3,
     "",
     false},
    {"leak is added", 10, 0, 0, 0, 0, -3, 1000, 1000, 0, {}, 7, "", false},
    {"leak_rev subtracts the leak from a negative value",
     -10,
     0,
     kLeakRev,
     0,
     0,
     -3,
     1000,
     1000,
     0,
     {},
     -7,
     "",
     false},
    {"leak_rev treats zero as non-negative",
     0,
     0,
     kLeakRev,
     0,
     0,
     -3,
     1000,
     1000,
     0,
     {},
     -3,
     "",
     false},
    {"leak wraps at 16 bits", 32767, 0, 0, 0, 0, 2, 40000, 1000, 0, {}, -32767, "", false},
    {"do_not_save starts from reset_value and keeps the state",
     50,
     0,
     kDoNotSave | kAthEnable,
     1,
     0,
     0,
     6,
     1000,
     5,
     {{0, 1, 0}},
     50,
     "A",
     true},
    {"ns_source sends the value before the leak",
     10,
     0,
     kNsSource,
     0,
     0,
     5,
     1000,
     1000,
     0,
     {},
     15,
     "ns=10",
     false},
    {"ns_source sends on every update, before the spike",
     10,
     0,
     kNsSource | kAthEnable,
     0,
     0,
     0,
     10,
     1000,
     0,
     {},
     10,
     "ns=10 A",
     true},
    {"ns_target adds the state extension",
     10,
     7,
     kNsTarget,
     0,
     0,
     0,
     1000,
     1000,
     0,
     {},
     17,
     "",
     false},
    {"without ns_target the extension is discarded",
     10,
     7,
     0,
     0,
     0,
     0,
     1000,
     1000,
     0,
     {},
     10,
     "",
     false},
    {"bth above 32767 never fires",
     -32768,
     0,
     kSaturate | kBthEnable,
     0,
     0,
     0,
     1000,
     40000,
     0,
     {},
     -32768,
     "",
     false},
};

class NeuronUpdate : public ::testing::TestWithParam<NeuronCase> {};

// Renders the sink's packets in order, in the form of expected_output: a spike with sign 0 prints
// as A, sign 1 as B, and any other packet as ns=<value>.
std::string Describe(const std::vector<SmdPacketInfo>& packets) {
    std::ostringstream text;
    for (const SmdPacketInfo& info : packets) {
        // tellp is 0 only before the first item, so there is no leading space.
        if (text.tellp() > 0) text << ' ';
        if (info.packet.GetType() == Chip2ChipPacket::Type::Spike) {
            text << (Chip2ChipSpike(info.packet).sign() ? "B" : "A");
        } else {
            text << "ns=" << Chip2ChipNeuronState(info.packet).ns();
        }
    }
    return text.str();
}

TEST_P(NeuronUpdate, GivesStateAndOutput) {
    const NeuronCase& c = GetParam();
    auto core = std::make_unique<GmCore>(nullptr);
    testing::RecordingSink east;
    core->east_link = &east;
    core->core_on = true;

    NeuronConfiguration cfg;
    // Nibble k of the case's words gives the codes for synapse type k, and arg k is k + 1, which
    // makes the operands 1 to 4 of the table comment.
    for (std::size_t k = 0; k < 4; ++k) {
        cfg.set_ps_cop(k, (c.ps_cop >> (4 * k)) & 0xF);
        cfg.set_ns_cop(k, (c.ns_cop >> (4 * k)) & 0xF);
        cfg.set_arg(k, static_cast<uint32_t>(k + 1));
    }
    cfg.set_leak(c.leak);
    cfg.set_ath(c.ath);
    cfg.set_bth(c.bth);
    cfg.set_reset_value(c.reset_value);
    NeuronTargets targets;
    targets.flags = NeuronCfgFlags::FromWord(c.flags);
    // Every output leaves one hop east, where the sink records it.
    targets.ath_spike_target.set_dx(1);
    targets.bth_spike_target.set_dx(1);
    targets.neuron_state_target.set_dx(1);
    // A fresh core starts at tick 0, so the update reads slot 0; each spike also sets its axon's
    // synapse type.
    for (const Spike& spike : c.spikes) {
        cfg.set_synapse_type(spike.axon, spike.synapse_type);
        core->scheduler_.Set(0, spike.axon, spike.entry);
    }
    GmCore::GmNeuron& neuron = core->neurons[0];
    neuron.LoadConf(cfg, targets, c.state);
    // state_extension() returns a reference, written after LoadConf has set the start state.
    neuron.state_extension() = c.extension;

    core->ProcessNeuron(0);

    EXPECT_EQ(neuron.state_, c.expected_state);
    // The extension is consumed by every update, whether used or not.
    EXPECT_EQ(neuron.state_extension(), 0);
    EXPECT_EQ(Describe(east.packets), c.expected_output);
    EXPECT_EQ(core->spike_activity[0] & 1u, c.expected_active ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NeuronUpdate, ::testing::ValuesIn(kNeuronCases),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, so every
                             // other character becomes '_'; "32767 plus one" becomes
                             // 32767_plus_one.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(NeuronEmission, SpikeLandsInSlotOfNextTickPlusDelay) {
    struct Case {
        uint8_t tick;
        uint8_t target_dt;
        uint32_t expected_dt;
    };
    // The sent dt is (tick + 1 + target dt) mod 32: 5 + 1 + 3 = 9, 30 + 1 + 3 = 34 → 2, and 7 + 1
    // + 31 = 39 → 7.
    for (const Case& c : {Case{0, 0, 1}, Case{5, 3, 9}, Case{30, 3, 2}, Case{7, 31, 7}}) {
        auto core = std::make_unique<GmCore>(nullptr);
        testing::RecordingSink east;
        core->east_link = &east;
        core->core_on = true;
        core->tick_ = c.tick;
        NeuronTargets targets;
        targets.flags.set_ath_spike_enable(true);
        targets.ath_spike_target.set_dx(1);
        targets.ath_spike_target.set_dt(c.target_dt);
        // With only ath spikes enabled, the zero start state fires exactly one spike east.
        core->neurons[3].LoadConf(NeuronConfiguration{}, targets, 0);
        core->ProcessNeuron(3);
        ASSERT_EQ(east.packets.size(), 1u);
        const Chip2ChipSpike spike(east.packets[0].packet);
        EXPECT_EQ(spike.dt(), c.expected_dt) << "tick " << int{c.tick};
        EXPECT_EQ(spike.attempts(), 3u);
        EXPECT_EQ(spike.dx(), 0);  // one hop east taken
    }
}

TEST(CoreTick, SlotIsClearedAndTickAdvancesAfterNeuron511) {
    auto core = std::make_unique<GmCore>(nullptr);
    core->core_on = true;
    core->tick_ = 31;
    core->scheduler_.Set(31, 4, 1);
    core->scheduler_.Set(0, 4, 2);
    // Neuron 510 leaves the current slot alone.
    core->ProcessNeuron(510);
    EXPECT_EQ(core->scheduler_.Get(31, 4), 1);
    // Neuron 511 ends the tick: slot 31 is cleared and the tick wraps from 31 to 0, while slot 0,
    // now current, keeps its entry.
    core->ProcessNeuron(511);
    EXPECT_EQ(core->tick(), 0);
    EXPECT_EQ(core->scheduler_.Get(31, 4), 0);
    EXPECT_EQ(core->scheduler_.Get(0, 4), 2);
    EXPECT_EQ(core->scheduler_.View(31).active_count, 0u);
}

TEST(CoreTick, CoreThatIsOffAdvancesWithoutUpdatingOrClearing) {
    auto core = std::make_unique<GmCore>(nullptr);
    NeuronConfiguration cfg;
    cfg.set_leak(5);
    core->neurons[0].LoadConf(cfg, NeuronTargets{}, 1);
    core->core_on = false;
    core->spike_activity[0] = 1;
    core->scheduler_.Set(0, 9, 1);
    // With core_on false, Tick only moves the tick from 0 to 1: leak 5 is not applied, the
    // activity word stays, and slot 0 keeps its entry.
    core->Tick();
    EXPECT_EQ(core->tick(), 1);
    EXPECT_EQ(core->neurons[0].state_, 1);
    EXPECT_EQ(core->spike_activity[0], 1u);
    EXPECT_EQ(core->scheduler_.Get(0, 9), 1);
}

TEST(CoreTick, ResetClearsStatesAndSchedulerButKeepsTickAndConfiguration) {
    auto core = std::make_unique<GmCore>(nullptr);
    NeuronConfiguration cfg;
    cfg.set_leak(5);
    core->neurons[2].LoadConf(cfg, NeuronTargets{}, 9);
    core->neurons[2].state_extension() = 4;
    core->tick_ = 6;
    core->spike_activity[1] = 8;
    core->scheduler_.Set(17, 300, 2);
    // Reset clears states, extensions, the loaded flag and every scheduler slot, but leaves cfg_,
    // the tick and spike_activity as they were.
    core->Reset();
    EXPECT_EQ(core->neurons[2].state_, 0);
    EXPECT_EQ(core->neurons[2].state_extension(), 0);
    EXPECT_FALSE(core->neurons[2].loaded);
    EXPECT_EQ(core->neurons[2].cfg_, cfg);
    EXPECT_EQ(core->scheduler_.Get(17, 300), 0);
    EXPECT_EQ(core->scheduler_.View(17).active_count, 0u);
    EXPECT_EQ(core->tick(), 6);
    EXPECT_EQ(core->spike_activity[1], 8u);
}

}  // namespace
}  // namespace velk
