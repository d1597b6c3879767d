/*
 * Tests MappingPort, which gives each output leaving through a host port a free (offset, index)
 * pair on its line and collects input records into packets keyed by input id. An output's starting
 * offset follows from its dy and the port side. Spikes and neuron states draw on the same 512
 * indices per offset. A full offset moves the search one step towards the port, and an output that
 * cannot leave is refused with its target left unchanged. LiteralPortLine restates that search as
 * a plain scan of used pairs, and a seeded random run checks the class against it on both
 * supported sides.
 */
#include <optional>
#include <random>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include <snn/mapping_port.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

// Builds a host port over lines first..last with tangent 0, so the line count is last - first + 1.
velk::nnhw::Port make_port(int32_t first, int32_t last, velk::PortSide side) {
    return {velk::nnhw::Port::Type::HostPort, first, last, 0, side};
}

// Only line and dy are set after construction; the mapping call rewrites dy and axon in place.
OutputSpikeTarget spike_route(uint8_t line, int32_t dy) {
    OutputSpikeTarget target(true, 0);
    target.line = line;
    target.dy = dy;
    return target;
}

// Neuron-state counterpart of spike_route; the mapping call rewrites dy and neuron.
OutputNsTarget ns_route(uint8_t line, int32_t dy) {
    OutputNsTarget target(0);
    target.line = line;
    target.dy = dy;
    return target;
}

// Spikes start at offset -256 - dy, so dy -1 gives -255 and a final dy of -1 + -255 = -256.
TEST(MappingPort, SpikeOutputsOfARowZeroCoreFillOneOffsetThenMoveTowardsThePort) {
    MappingPort port(0, make_port(0, 3, velk::PortSide::North));
    // A row-0 core under a north port at row 0 is one step from leaving the grid.
    std::vector<std::pair<int32_t, uint16_t>> taken;
    // 513 outputs are one more than an offset's 512 indices, so the last one must move on to the
    // next offset.
    for (int k = 0; k < 513; ++k) {
        OutputSpikeTarget target = spike_route(0, -1);
        port.unique_map_output_spike(target);
        taken.emplace_back(target.dy, target.axon);
    }
    EXPECT_EQ(taken[0], std::make_pair(-256, uint16_t{0}));  // offset -255 beyond the port
    EXPECT_EQ(taken[1], std::make_pair(-256, uint16_t{1}));
    EXPECT_EQ(taken[511], std::make_pair(-256, uint16_t{511}));
    // After indices 0..511 at -255, the search steps towards the port to -254, giving dy -1 + -254
    // = -255 with index 0.
    EXPECT_EQ(taken[512], std::make_pair(-255, uint16_t{0}));  // the 513th: offset -254

    // Other lines keep their own pairs.
    OutputSpikeTarget other_line = spike_route(3, -1);
    port.unique_map_output_spike(other_line);
    EXPECT_EQ(other_line.dy, -256);
    EXPECT_EQ(other_line.axon, 0);
}

// Neuron states start at offset -8 - dy. Row 7 (dy -8) lands on offset 0, and row 8 (dy -9) would
// need offset 1, past the port.
TEST(MappingPort, NeuronStateOutputsReachOnlyEightRowsFromANorthPort) {
    MappingPort port(0, make_port(0, 0, velk::PortSide::North));
    OutputNsTarget row7 = ns_route(0, -8);
    port.unique_map_output_ns(row7);
    EXPECT_EQ(row7.dy, -8);  // remaining offset 0
    EXPECT_EQ(row7.neuron, 0);

    OutputNsTarget row8 = ns_route(0, -9);
    // The refusal is a placer_error with a fixed message, and the target must come back untouched.
    try {
        port.unique_map_output_ns(row8);
        FAIL() << "a neuron state from row 8 cannot leave through the port";
    } catch (const placer_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected error in placer algorithm. Can't map output ns.");
    }
    EXPECT_EQ(row8.dy, -9);
    EXPECT_EQ(row8.neuron, 0);
}

// Fills all 512 indices at offset 0, so the next dy -8 state has no offset to move on to.
TEST(MappingPort, ExhaustedLineRefusesAndKeepsTheTarget) {
    MappingPort port(0, make_port(0, 0, velk::PortSide::North));
    // A row-7 neuron state starts at offset 0, which holds 512 pairs only.
    for (int k = 0; k < 512; ++k) {
        OutputNsTarget target = ns_route(0, -8);
        port.unique_map_output_ns(target);
    }
    // The nonzero neuron shows that a refused call leaves the index as it was, not only dy.
    OutputNsTarget refused = ns_route(0, -8);
    refused.neuron = 77;
    EXPECT_THROW(port.unique_map_output_ns(refused), placer_error);
    EXPECT_EQ(refused.dy, -8);
    EXPECT_EQ(refused.neuron, 77);
    // A core one row nearer still finds offset -1 free.
    OutputNsTarget nearer = ns_route(0, -7);
    port.unique_map_output_ns(nearer);
    EXPECT_EQ(nearer.dy, -8);
    EXPECT_EQ(nearer.neuron, 0);
}

TEST(MappingPort, SpikeAndNeuronStateOutputsShareTheLinesPairs) {
    MappingPort port(0, make_port(0, 0, velk::PortSide::North));
    OutputNsTarget state = ns_route(0, -1);  // starts at offset -7
    port.unique_map_output_ns(state);
    EXPECT_EQ(state.neuron, 0);
    OutputSpikeTarget spike = spike_route(0, -249);  // also starts at offset -7
    port.unique_map_output_spike(spike);
    EXPECT_EQ(spike.dy, -256);
    EXPECT_EQ(spike.axon, 1);
}

// On a south port the start is the upper bound minus dy: spike 255 - 1 = 254 gives dy 255. A state
// at dy 8 needs 7 - 8 = -1, which is refused.
TEST(MappingPort, SouthPortCountsOffsetsDownFromTheHighestDy) {
    MappingPort port(0, make_port(0, 0, velk::PortSide::South));
    OutputSpikeTarget spike = spike_route(0, 1);
    port.unique_map_output_spike(spike);
    EXPECT_EQ(spike.dy, 255);
    OutputNsTarget state = ns_route(0, 8);  // would need a negative offset
    EXPECT_THROW(port.unique_map_output_ns(state), placer_error);
}

// Both other sides fail with a plain runtime_error, not a placer_error.
TEST(MappingPort, WestAndEastPortsAreNotImplemented) {
    for (const auto side : {velk::PortSide::West, velk::PortSide::East}) {
        MappingPort port(0, make_port(0, 0, side));
        OutputSpikeTarget spike = spike_route(0, 0);
        try {
            port.unique_map_output_spike(spike);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not implemented error.");
        }
    }
}

TEST(MappingPort, LinesSpanThePortAndNoFurther) {
    MappingPort port(0, make_port(4, 7, velk::PortSide::North));
    OutputSpikeTarget last_line = spike_route(3, -1);
    EXPECT_NO_THROW(port.unique_map_output_spike(last_line));
    OutputSpikeTarget beyond = spike_route(4, -1);
    EXPECT_THROW(port.unique_map_output_spike(beyond), placer_error);

    EXPECT_NO_THROW(MappingPort(0, make_port(0, 15, velk::PortSide::North)));
    EXPECT_THROW(MappingPort(0, make_port(0, 16, velk::PortSide::North)),
                 core_grid_configuration_error);
    EXPECT_THROW(MappingPort(0, make_port(5, 4, velk::PortSide::North)),
                 core_grid_configuration_error);
}

// The literal search: scan the set of used pairs from the starting pair.
class LiteralPortLine {
public:
    // Returns the pair taken, or nullopt when no pair between the starting offset and the port is
    // free. For north the start is lo - dy and the search walks up to 0. For south it is hi - dy
    // and walks down to 0.
    std::optional<OutputHashPair> take(velk::PortSide side, int32_t dy, int32_t lo, int32_t hi) {
        const bool north = side == velk::PortSide::North;
        int32_t y = north ? lo - dy : hi - dy;
        // A start already past the port is refused before any search.
        if (north ? y > 0 : y < 0) return std::nullopt;
        int32_t n = 0;
        // Scans indices 0..511 at one offset; when all are used it resets to 0 and steps one
        // offset towards the port.
        while (used_.count({static_cast<int16_t>(y), static_cast<uint16_t>(n)}) != 0) {
            if (++n == 512) {
                n = 0;
                y += north ? 1 : -1;
                if (north ? y > 0 : y < 0) return std::nullopt;
            }
        }
        const OutputHashPair pair{static_cast<int16_t>(y), static_cast<uint16_t>(n)};
        used_.insert(pair);
        return pair;
    }

private:
    // Every pair handed out on this line, spikes and neuron states alike, since the class shares
    // them between kinds.
    std::unordered_set<OutputHashPair> used_;
};

// 12000 seeded outputs over two lines and both kinds must agree with the literal search on
// refusal, final dy and index. The agreement must hold on north and south alike.
TEST(MappingPort, MatchesTheLiteralPairSearchOnRandomOutputs) {
    std::mt19937 random(7);
    for (const auto side : {velk::PortSide::North, velk::PortSide::South}) {
        SCOPED_TRACE(static_cast<int>(side));
        const bool north = side == velk::PortSide::North;
        MappingPort port(0, make_port(0, 1, side));
        LiteralPortLine literal[2];
        // Starting offsets in -8..0 (or 0..8) for both kinds, plus a few that cannot leave, so
        // that the kinds collide, offsets fill up and searches fail.
        std::uniform_int_distribution<int32_t> start(-1, 8);
        for (int k = 0; k < 12000; ++k) {
            const auto line = static_cast<uint8_t>(random() % 2);
            const bool spike = random() % 2 == 0;
            const int32_t s = start(random);
            // edge is the dy whose starting offset is 0: for north a spike gets -256 - (-256) = 0,
            // and a state gets -8 - (-8) = 0.
            const int32_t edge = spike ? (north ? -256 : 255) : (north ? -8 : 7);
            const int32_t dy = north ? edge + s : edge - s;
            const auto expected = literal[line].take(side, dy, spike ? -256 : -8, spike ? 255 : 7);
            int32_t got_dy = dy;
            uint16_t got_index = 0;
            bool refused = false;
            try {
                if (spike) {
                    OutputSpikeTarget t = spike_route(line, dy);
                    port.unique_map_output_spike(t);
                    got_dy = t.dy;
                    got_index = t.axon;
                } else {
                    OutputNsTarget t = ns_route(line, dy);
                    port.unique_map_output_ns(t);
                    got_dy = t.dy;
                    got_index = t.neuron;
                }
            } catch (const placer_error&) {
                refused = true;
            }
            ASSERT_EQ(refused, !expected.has_value()) << "output " << k;
            if (expected) {
                // The mapped dy is the original dy plus the chosen offset.
                ASSERT_EQ(got_dy, dy + expected->offset) << "output " << k;
                ASSERT_EQ(got_index, expected->index) << "output " << k;
            }
        }
    }
}

// Both spike records carry input id 5 and go into one map entry, so only one spike packet results.
// Every packet is stamped with the port's number, 3.
TEST(MappingPort, InputPacketsAreKeyedByIdAndTakenOnce) {
    MappingPort port(3, make_port(0, 3, velk::PortSide::North));
    auto first = std::make_unique<InputSpikeTarget>(true, 1, 0, 5);
    auto second = std::make_unique<InputSpikeTarget>(true, 2, 0, 5);
    auto state = std::make_unique<InputNeuronStateTarget>(4, 5);
    port.add_input_target(std::move(first));
    port.add_input_target(std::move(second));
    port.add_input_target(std::move(state));
    std::map<std::size_t, velk::ScenarioPacket> spikes;
    std::map<std::size_t, velk::ScenarioPacket> states;
    port.map_input_packets(spikes, states);
    ASSERT_EQ(spikes.size(), 1u);
    // The second record (axon 2) wins over the first (axon 1) for the shared id.
    EXPECT_EQ(velk::Chip2ChipSpike(spikes.at(5).packet).axon(), 2u);  // the later record
    EXPECT_EQ(spikes.at(5).port(), 3u);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(velk::Chip2ChipNeuronState(states.at(5).packet).neuron(), 4u);

    spikes.clear();
    states.clear();
    // The records are consumed by the first call, so a second call adds nothing.
    port.map_input_packets(spikes, states);
    EXPECT_TRUE(spikes.empty());
    EXPECT_TRUE(states.empty());
}

// Records print in the order they were added. The neuron-state record keeps dx, dy and line at 0
// and prints no sign, axon or dt.
TEST(MappingPort, PrintsItsInputRecords) {
    MappingPort port(1, make_port(0, 3, velk::PortSide::North));
    auto spike = std::make_unique<InputSpikeTarget>(false, 9, 4, 12);
    spike->dx = -2;
    spike->dy = 3;
    spike->line = 1;
    port.add_input_target(std::move(spike));
    port.add_input_target(std::make_unique<InputNeuronStateTarget>(6, 13));
    std::ostringstream text;
    text << port;
    EXPECT_EQ(text.str(),
              "Packets inside port 1: \n"
              "Packet to : dx: -2, dy: 3, line: 1, packet type: spike. Sign: 0, axon: 9, dt: 4, "
              "input_id: 12\n"
              "Packet to : dx: 0, dy: 0, line: 0, packet type: ns. Neuron: 6, input_id: 13\n");
}

}  // namespace
}  // namespace snn
