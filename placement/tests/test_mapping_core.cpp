/*
 * Tests MappingCore, which builds one core's hardware record: synapse weights encoded into each
 * neuron's configuration, spike, resend and neuron-state targets, flags and parameters, border
 * links, and the output packets that carry a route past the grid. The map_* calls first keep
 * targets in maps; translate_all_targets writes them into the record and empties the maps, and
 * generate_output_packet_map reads the outputs after that. Refused input throws and leaves the
 * record as it was, and take_record hands the record away so later writes fail.
 */
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include <gtest/gtest.h>

#include <snn/mapping_core.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

using Weights = std::unordered_map<short, std::set<std::size_t>>;

// An offset is (row, col) while SpikeTarget and NeuronStateTarget take dx first, so offset(2, -1)
// becomes SpikeTarget(-1, 2, ...).
velk::CoreAdr offset(int32_t row, int32_t col) {
    return {velk::row_t(row), velk::col_t(col)};
}

// Templated on the error type because get_ns_target throws std::runtime_error rather than
// placer_error; any other exception propagates.
template <typename Error>
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

// What a spike on `axon` does to the neuron, read the way the chip reads the record.
int effect_of_axon(const velk::NeuronConfiguration& config, std::size_t axon) {
    // synapse_type selects one of four ps_cop slots; codes 1 to 4 add argument code - 1, codes 5
    // to 8 subtract argument code - 5, and anything else has no effect. Example: type 0 with
    // ps_cop 5 and arg(0) 5 gives -5.
    const uint32_t code = config.ps_cop(config.synapse_type(axon));
    if (code >= 1 && code <= 4) return static_cast<int>(config.arg(code - 1));
    if (code >= 5 && code <= 8) return -static_cast<int>(config.arg(code - 5));
    return 0;
}

TEST(MappingCore, FreshRecordHoldsTheDefaults) {
    const MappingCore core(3);
    const velk::nnhw::ZorbyCore& record = *core.record();
    EXPECT_EQ(record.type, velk::nnhw::Core::Type::Zorby);
    uint64_t bits_and_header = 0;
    // The bits and header words are checked together as one eight-byte read at offset 4, then the
    // header again byte by byte.
    std::memcpy(&bits_and_header, reinterpret_cast<const char*>(&record) + 4, 8);
    EXPECT_EQ(bits_and_header, 0x1FA41003000888FFu);
    EXPECT_EQ(record.hdr.bytes, (std::array<uint8_t, 4>{0x03, 0x10, 0xA4, 0x1F}));
    for (std::size_t i = 0; i < 512; ++i) {
        // Resend i defaults to the word i << 18, which reads back as axon i; each neuron defaults
        // all 512 axons to synapse type 3.
        ASSERT_EQ(record.ccfg.axon_resend[i].Word(), i << 18);
        ASSERT_EQ(record.ccfg.targets[i], velk::NeuronTargets{});
        velk::NeuronConfiguration expected;
        for (std::size_t axon = 0; axon < 512; ++axon) expected.set_synapse_type(axon, 3);
        ASSERT_EQ(record.ncfg[i], expected);
    }
}

TEST(MappingCore, SynapseGroupsAddOrSubtractTheirWeightOnTheirAxons) {
    const Weights cases[] = {
        {{5, {0, 1}}, {-5, {2}}, {7, {3}}},
        {{-255, {511}}},
        {{255, {0}}, {-255, {1}}},
        {{1, {10, 11, 12}}, {2, {13}}, {-3, {14, 15}}},
    };
    for (const Weights& weights : cases) {
        MappingCore core(0);
        core.set_neuron_synapses(2, weights, {0, 0});
        const velk::NeuronConfiguration& config = core.record()->ncfg[2];
        std::map<std::size_t, int> expected;
        std::set<int> magnitudes;
        // Builds the expected signed effect per axon and the set of distinct magnitudes, since a
        // weight and its negative share one argument.
        for (const auto& [weight, rows] : weights) {
            magnitudes.insert(std::abs(weight));
            for (const std::size_t row : rows) expected[row] = weight;
        }
        for (std::size_t axon = 0; axon < 512; ++axon) {
            const auto found = expected.find(axon);
            ASSERT_EQ(effect_of_axon(config, axon), found == expected.end() ? 0 : found->second)
                << "axon " << axon;
            if (found == expected.end()) {
                ASSERT_EQ(config.synapse_type(axon), 3u);
            }
        }
        // Slot 3 stays zero and so do the ns_cop codes, which is what lets unlisted axons, still
        // type 3, add nothing.
        EXPECT_EQ(config.ps_cop(3), 0u);
        EXPECT_EQ(config.arg(3), 0u);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(config.ns_cop(k), 0u);
        std::set<int> args;
        for (std::size_t slot = 0; slot < magnitudes.size(); ++slot) args.insert(config.arg(slot));
        EXPECT_EQ(args, magnitudes);  // a weight and its negative share one argument
        // Nothing leaks into the neighbouring neurons.
        EXPECT_EQ(core.record()->ncfg[1], core.record()->ncfg[3]);
    }
}

TEST(MappingCore, SingleNegativeWeightEncodesExactly) {
    MappingCore core(0);
    core.set_neuron_synapses(0, {{-5, {0, 1}}}, {0, 0});
    const velk::NeuronConfiguration& config = core.record()->ncfg[0];
    EXPECT_EQ(config.bytes[0], 0x05);  // group 0: subtract argument 0
    EXPECT_EQ(config.bytes[4], 5);
    EXPECT_EQ(config.bytes[16], 0xF0);  // axons 0 and 1 in group 0, axons 2 and 3 unused
}

TEST(MappingCore, CrossbarRowsShiftToTheBlocksAxons) {
    MappingCore core(0);
    // Crossbar row r lands on axon r - 1024 + 100, so row 1030 becomes axon 106.
    core.set_neuron_synapses(0, {{4, {1030}}}, {1024, 100});
    EXPECT_EQ(core.record()->ncfg[0].synapse_type(106), 0u);
    EXPECT_EQ(effect_of_axon(core.record()->ncfg[0], 106), 4);
}

TEST(MappingCore, RefusesAFourthWeight) {
    MappingCore core(0);
    // 5, -5, 7 and -7 need only two arguments but four synapse groups, and the limit counts the
    // groups: three pass in the earlier test, four are refused.
    EXPECT_EQ(message_of<placer_error>([&] {
                  core.set_neuron_synapses(0, {{5, {0}}, {-5, {1}}, {7, {2}}, {-7, {3}}}, {0, 0});
              }),
              "Unexpected logic error in placer. Place more than three weights to core.");
}

TEST(MappingCore, RefusesPositionsBeyondTheCore) {
    MappingCore core(0);
    const velk::nnhw::ZorbyCore before = *core.record();
    EXPECT_EQ(message_of<placer_error>([&] {
                  core.set_neuron_synapses(0, {{1, {3}}, {2, {600}}}, {0, 0});
              }),
              "Synapse axon index 600 out of range 0..511.");
    // {10, 0} shifts row 3 to 3 - 10 + 0 = -7.
    EXPECT_EQ(message_of<placer_error>([&] {
                  core.set_neuron_synapses(0, {{1, {3}}}, {10, 0});
              }),
              "Synapse axon index -7 out of range 0..511.");
    EXPECT_EQ(message_of<placer_error>([&] { core.set_predefine_neuron_params(512, {}); }),
              "Neuron position 512 out of range 0..511.");
    EXPECT_EQ(message_of<placer_error>([&] { core.map_axon_resend(512, offset(0, 0), 1, 0); }),
              "Axon position 512 out of range 0..511.");
    EXPECT_EQ(message_of<placer_error>([&] { core.map_ath_spike_target(0, offset(0, 1), 700, 0); }),
              "Axon position 700 out of range 0..511.");
    // After all five refusals the record matches its earlier copy byte for byte, even though two
    // of the calls also held a valid entry.
    EXPECT_EQ(std::memcmp(&before, core.record(), sizeof(before)), 0);
}

TEST(MappingCore, FlagsKeepTheBitsTheMapperSets) {
    MappingCore core(0);
    core.map_ath_spike_target(4, offset(1, 0), 2, 1);
    core.set_ns_target_flag(4);
    core.set_predefine_neuron_flags(4, {true, false, true, false, true});
    // The five predefined flags fill bits 0 to 4, first flag lowest, while the two higher bits set
    // by the spike target and set_ns_target_flag survive both calls.
    EXPECT_EQ(core.get_neuron_flags(4).Word(), 0b1'0101'0101u);
    core.set_predefine_neuron_flags(4, {false, true, false, true, false});
    EXPECT_EQ(core.get_neuron_flags(4).Word(), 0b1'0100'1010u);

    // Parameters go in as leak, ath, bth and reset value.
    core.set_predefine_neuron_params(4, {-3, 100, 200, 7});
    const velk::NeuronConfiguration& config = core.record()->ncfg[4];
    EXPECT_EQ(config.leak(), -3);
    EXPECT_EQ(config.ath(), 100u);
    EXPECT_EQ(config.bth(), 200u);
    EXPECT_EQ(config.reset_value(), 7u);
}

TEST(MappingCore, RoutesOutsideTheirPacketFieldsAreRefused) {
    MappingCore core(0);
    EXPECT_EQ(message_of<placer_error>([&] { core.map_axon_resend(0, offset(0, 300), 0, 0); }),
              "Unexpected error in placer algorithm. Can't map axon resend.");
    // Each target kind has its own field range: dx 300 fails a resend, dy 256 an ath target, dx
    // -257 a bth target and dy 8 a neuron-state target; the messages differ by kind, one of them
    // empty.
    EXPECT_EQ(message_of<placer_error>([&] { core.map_ath_spike_target(0, offset(256, 0), 0, 0); }),
              "");
    EXPECT_EQ(
        message_of<placer_error>([&] { core.map_bth_spike_target(0, offset(0, -257), 0, 0); }),
        "Find non valid packet");
    EXPECT_EQ(message_of<placer_error>([&] { core.map_ns_target(0, offset(8, 0), 1); }),
              "Unexpected error in placer algorithm. Can't map intercore ns. Find non valid ns "
              "packet. dx: 0, dy: 1");
    EXPECT_EQ(message_of<placer_error>([&] { core.map_ns_target(0, offset(-9, -6), 1); }),
              "Unexpected error in placer algorithm. Can't map intercore ns. Find non valid ns "
              "packet. dx: -2, dy: -1");
    // A refused target changes nothing.
    EXPECT_EQ(core.get_neuron_flags(0).Word(), 0u);
    // found comes back false because none of the refused calls stored a resend.
    bool found = true;
    core.next_axon_resend(0, found);
    EXPECT_FALSE(found);
}

TEST(MappingCore, LookupsOfMissingTargets) {
    MappingCore core(0);
    // Each missing lookup throws, the neuron-state one as std::runtime_error.
    EXPECT_EQ(message_of<placer_error>([&] { core.get_ath_target(1); }),
              "Unexpected mapping error. Access empty ath target.");
    EXPECT_EQ(message_of<placer_error>([&] { core.get_bth_target(1); }),
              "Unexpected mapping error");
    EXPECT_EQ(message_of<std::runtime_error>([&] { core.get_ns_target(1); }),
              "Accses empty nth_target");

    bool found = true;
    const SpikeTarget none = core.next_axon_resend(3, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(none.to_spike_target(), 0u);
    core.map_axon_resend(3, offset(2, -1), 9, 4);
    found = false;  // never set to true
    const SpikeTarget resend = core.next_axon_resend(3, found);
    EXPECT_FALSE(found);
    // offset(2, -1) reads back as dx -1, dy 2, along with axon 9 and dt 4.
    EXPECT_EQ(resend.dx, -1);
    EXPECT_EQ(resend.dy, 2);
    EXPECT_EQ(resend.axon, 9);
    EXPECT_EQ(resend.dt, 4);

    found = true;
    const NeuronStateTarget no_state = core.next_ns_resend(5, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(no_state.to_ns_target(), 0u);
}

TEST(MappingCore, TranslateWritesTheTargetsOnce) {
    MappingCore core(0);
    core.map_ath_spike_target(1, offset(2, -1), 5, 3);
    core.map_bth_spike_target(1, offset(-1, 0), 6, 0);
    core.map_axon_resend(7, offset(0, 1), 8, 2);
    core.map_ns_target(2, offset(-8, 3), 9);
    core.translate_all_targets();
    const velk::CoreConfiguration& ccfg = core.record()->ccfg;
    EXPECT_EQ(ccfg.targets[1].ath_spike_target.Word(), SpikeTarget(-1, 2, 5, 3).to_spike_target());
    EXPECT_EQ(ccfg.targets[1].bth_spike_target.Word(), SpikeTarget(0, -1, 6, 0).to_spike_target());
    EXPECT_EQ(ccfg.axon_resend[7].Word(), SpikeTarget(1, 0, 8, 2).to_spike_target());
    // Axon 6 was never mapped, so it keeps its default resend.
    EXPECT_EQ(ccfg.axon_resend[6].Word(), 6u << 18);
    EXPECT_EQ(ccfg.targets[2].neuron_state_target.Word(),
              NeuronStateTarget(3, -8, 9).to_ns_target());
    EXPECT_TRUE(ccfg.targets[1].flags.ath_spike_enable());
    EXPECT_TRUE(ccfg.targets[1].flags.bth_spike_enable());
    EXPECT_TRUE(ccfg.targets[2].flags.ns_source());

    EXPECT_THROW(core.get_ath_target(1), placer_error);  // the maps are empty now
    const velk::nnhw::ZorbyCore after = *core.record();
    // A second translate finds empty maps and leaves the record byte for byte as it was.
    core.translate_all_targets();
    EXPECT_EQ(std::memcmp(&after, core.record(), sizeof(after)), 0);
}

struct BorderCase {
    int32_t row;
    int32_t col;
    int32_t rows;
    int32_t cols;
    bool north, south, west, east;  // links that stay open
};

TEST(MappingCore, BorderLinksCloseOnTheGridEdge) {
    const BorderCase cases[] = {
        {0, 0, 16, 16, false, true, true, false},  {15, 15, 16, 16, true, false, false, true},
        {0, 0, 1, 1, false, false, false, false},  {5, 7, 16, 16, true, true, true, true},
        {0, 15, 16, 16, false, true, false, true}, {15, 0, 16, 16, true, false, true, false},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.row << "," << c.col << " of " << c.rows << "x" << c.cols);
        MappingCore core(0);
        // close_boarder_ports takes the column count before the row count; a 1 by 1 grid closes
        // all four links.
        core.close_boarder_ports(offset(c.row, c.col), velk::col_t(c.cols), velk::row_t(c.rows));
        const velk::nnhw::ZorbyCore& record = *core.record();
        EXPECT_EQ(record.hdr.north_enable(), c.north);
        EXPECT_EQ(record.hdr.south_enable(), c.south);
        EXPECT_EQ(record.hdr.west_enable(), c.west);
        EXPECT_EQ(record.hdr.east_enable(), c.east);
        const uint32_t sides = (record.bits >> 3) & 0xF;
        EXPECT_EQ(sides, (c.north ? 1u : 0u) | (c.south ? 2u : 0u) | (c.west ? 4u : 0u) |
                             (c.east ? 8u : 0u));
        // Only bits 3 to 6 change; the rest keep the default 0x000888FF.
        EXPECT_EQ(record.bits & ~(0xFu << 3), 0x000888FFu & ~(0xFu << 3));
    }
}

TEST(MappingCore, OpeningASideSetsBothBits) {
    MappingCore core(0);
    core.close_boarder_ports(offset(0, 0), velk::col_t(1), velk::row_t(1));
    // Opening north on a fully closed core sets both the header flag and bit 3, leaving the south,
    // west and east bits, 0xE << 3, cleared.
    core.open_port_side(velk::PortSide::North);
    EXPECT_TRUE(core.record()->hdr.north_enable());
    EXPECT_EQ(core.record()->bits, 0x000888FFu & ~(0xEu << 3));
    // A side value outside the named ones changes nothing.
    core.open_port_side(static_cast<velk::PortSide>(7));
    EXPECT_EQ(core.record()->bits, 0x000888FFu & ~(0xEu << 3));
}

TEST(MappingCore, OutputPacketsCarryWhatRemainsBeyondThePort) {
    MappingCore core(0);
    // The core's route to its port: line 2 of port 1, dx 3 and dy -5 out of the grid.
    const PortMappingInfo route(3, -5, 2, 1);
    core.map_ath_spike_target(9, offset(1, 1), 1, 1);  // replaced by the output below
    OutputSpikeTarget positive(true, 10);
    positive.source = source_type::pos_spike;
    positive.dx = 3;
    // Output targets hold the whole route: the spike's dy is the route's -5 plus 250 more beyond
    // the port, the resend's dy ends at the port and the state goes 2 past it.
    positive.dy = -5 - 250;
    positive.axon = 17;
    core.map_neuron_output(9, positive);
    OutputSpikeTarget resend(true, 11);
    resend.source = source_type::resend;
    resend.dx = 3;
    resend.dy = -5;
    resend.axon = 18;
    core.map_neuron_output(4, resend);
    OutputNsTarget state(12);
    state.dx = 3;
    state.dy = -5 - 2;
    state.neuron = 19;
    core.map_neuron_output(6, state);
    EXPECT_TRUE(core.get_neuron_flags(9).ath_spike_enable());
    EXPECT_TRUE(core.get_neuron_flags(6).ns_source());

    core.translate_all_targets();
    std::map<std::size_t, velk::ScenarioPacket> spikes;
    std::map<std::size_t, velk::ScenarioPacket> states;
    core.generate_output_packet_map(spikes, states, route);
    ASSERT_EQ(spikes.size(), 2u);
    ASSERT_EQ(states.size(), 1u);
    const velk::Chip2ChipSpike first(spikes.at(10).packet);
    EXPECT_EQ(first.line(), 2u);
    EXPECT_EQ(first.dx(), 0);
    EXPECT_EQ(first.dy(), -250);
    EXPECT_EQ(first.axon(), 17u);
    EXPECT_EQ(first.dt(), 0u);
    EXPECT_EQ(first.sign(), 0u);
    EXPECT_EQ(first.attempts(), 3u);
    EXPECT_EQ(spikes.at(10).port(), 1u);
    const velk::Chip2ChipSpike second(spikes.at(11).packet);
    EXPECT_EQ(second.dy(), 0);
    EXPECT_EQ(second.axon(), 18u);
    const velk::Chip2ChipNeuronState third(states.at(12).packet);
    EXPECT_EQ(third.line(), 2u);
    EXPECT_EQ(third.dx(), 0);
    EXPECT_EQ(third.dy(), -2);
    EXPECT_EQ(third.neuron(), 19u);
    EXPECT_EQ(third.ns(), 0);
    EXPECT_EQ(states.at(12).packet.bytes[4], 0xE0);

    spikes.clear();
    core.generate_output_packet_map(spikes, states, route);
    EXPECT_TRUE(spikes.empty());  // the outputs were forgotten
}

TEST(MappingCore, TakingTheRecordLeavesNothingToWrite) {
    MappingCore core(0);
    // After take_record the core holds no record, so record() is null and writes such as
    // set_predefine_neuron_params throw placer_error.
    const auto record = core.take_record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(core.record(), nullptr);
    EXPECT_THROW(core.set_predefine_neuron_params(0, {}), placer_error);
}

}  // namespace
}  // namespace snn
