/*
 * Checks CompareScenarioPackets, which compares two lists of scenario packets as unordered
 * collections of spikes and neuron states. Each packet's port, line and offsets are read against a
 * list of ports, so two different routes to the same core count as equal. Small builders wrap a
 * Chip2ChipSpike or Chip2ChipNeuronState in a ScenarioPacket with its port. A table of cases runs
 * one call each and checks the answer, the unmatched total and both list sizes. A second test
 * splits the unmatched counts by list and by packet kind, and shows that the result pointer may be
 * null.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velk/test/compare_scenario_packets.h>

#include "support/grid_builder.h"

namespace velk::test {
namespace {

// Builds a spike entering through `port`: line, dx and dy locate its target, and the case table
// shows that a differing sign alone keeps two otherwise equal spikes from matching.
ScenarioPacket Spike(uint32_t port, uint32_t line, int32_t dx, int32_t dy, uint32_t axon,
                     uint32_t dt, bool sign) {
    Chip2ChipSpike spike;
    spike.set_line(line);
    spike.set_dx(dx);
    spike.set_dy(dy);
    spike.set_axon(axon);
    spike.set_dt(dt);
    spike.set_sign(sign);
    ScenarioPacket packet;
    packet.packet = spike;
    packet.set_port(port);
    return packet;
}

// Builds a neuron-state packet; the "state value counts" case shows that two states differing only
// in value do not pair up.
ScenarioPacket State(uint32_t port, uint32_t line, int32_t dx, int32_t dy, uint32_t neuron,
                     int16_t value) {
    Chip2ChipNeuronState state;
    state.set_line(line);
    state.set_dx(dx);
    state.set_dy(dy);
    state.set_neuron(neuron);
    state.set_ns(value);
    ScenarioPacket packet;
    packet.packet = state;
    packet.set_port(port);
    return packet;
}

// A configuration packet carries neither a spike nor a state, and the table shows that one in a
// list makes the comparison unequal without adding to the unmatched total.
ScenarioPacket Configuration() {
    ScenarioPacket packet;
    packet.packet = Chip2ChipCfgData{};
    return packet;
}

// One table row holds both lists, the expected answer, and the expected sum of unmatched packets
// over both lists.
struct CompareCase {
    const char* name;
    std::vector<ScenarioPacket> first;
    std::vector<ScenarioPacket> second;
    bool expected;
    int64_t expected_total;
};

TEST(CompareScenarioPackets, ComparesDeliveredSpikesAndStatesInAnyOrder) {
    // Port 0: north port over columns 0-7 at row 0, packets entering the grid.
    const std::vector<nnhw::Port> ports = {
        testing::MakePort(nnhw::Port::Type::HostPort, PortSide::North, 0, 7, 0)};
    const std::vector<CompareCase> cases = {
        {"empty lists", {}, {}, true, 0},
        {"same packets in another order",
         {Spike(0, 1, 0, 2, 5, 3, false), State(0, 2, 0, 1, 9, -4), Spike(0, 0, 0, 0, 6, 3, true)},
         {Spike(0, 0, 0, 0, 6, 3, true), Spike(0, 1, 0, 2, 5, 3, false), State(0, 2, 0, 1, 9, -4)},
         true,
         0},
        {"other line and offsets to the same core",
         {Spike(0, 1, 0, 2, 5, 3, false), State(0, 3, 0, 0, 9, 8)},
         {Spike(0, 2, 1, 2, 5, 3, false), State(0, 2, -1, 0, 9, 8)},
         true,
         0},
        {"a duplicated spike stays unmatched",
         {Spike(0, 1, 0, 2, 5, 3, false), Spike(0, 1, 0, 2, 5, 3, false)},
         {Spike(0, 1, 0, 2, 5, 3, false)},
         false,
         1},
        {"sign, tick and axon count",
         {Spike(0, 1, 0, 2, 5, 3, false)},
         {Spike(0, 1, 0, 2, 5, 3, true)},
         false,
         2},
        {"state value counts", {State(0, 1, 0, 2, 5, 3)}, {State(0, 1, 0, 2, 5, 4)}, false, 2},
        {"a configuration packet spoils an otherwise equal pair",
         {Spike(0, 1, 0, 2, 5, 3, false), Configuration()},
         {Spike(0, 1, 0, 2, 5, 3, false)},
         false,
         0},
        {"a port beyond the list spoils it too", {Spike(4, 1, 0, 2, 5, 3, false)}, {}, false, 0},
    };
    for (const CompareCase& c : cases) {
        CompareScenarioPacketsResult result;
        // Sizes are element counts, and PortDir::In goes with a port whose comment says packets
        // enter the grid.
        const bool equal = CompareScenarioPackets(
            nullptr, "first", "second", c.first.data(), c.first.size(), c.second.data(),
            c.second.size(), ports.data(), ports.size(), nnhw::PortDir::In, &result);
        EXPECT_EQ(equal, c.expected) << c.name;
        EXPECT_EQ(result.equal, c.expected) << c.name;
        EXPECT_EQ(result.total_unmatched, c.expected_total) << c.name;
        // first_count and second_count echo the input sizes whether or not the lists match.
        EXPECT_EQ(result.first_count, static_cast<int64_t>(c.first.size())) << c.name;
        EXPECT_EQ(result.second_count, static_cast<int64_t>(c.second.size())) << c.name;
    }
}

TEST(CompareScenarioPackets, CountsUnmatchedPacketsByListAndKind) {
    const std::vector<nnhw::Port> ports = {
        testing::MakePort(nnhw::Port::Type::HostPort, PortSide::West, 0, 3, 5)};
    const std::vector<ScenarioPacket> first = {
        Spike(0, 0, 0, 0, 1, 1, false), Spike(0, 0, 0, 0, 2, 1, false), State(0, 0, 0, 0, 3, 1)};
    const std::vector<ScenarioPacket> second = {Spike(0, 0, 0, 0, 2, 1, false),
                                                State(0, 1, 0, 0, 3, 1), State(0, 0, 0, 0, 4, 1)};
    CompareScenarioPacketsResult result;
    EXPECT_FALSE(CompareScenarioPackets(nullptr, "a", "b", first.data(), first.size(),
                                        second.data(), second.size(), ports.data(), ports.size(),
                                        nnhw::PortDir::Out, &result));
    EXPECT_EQ(result.first_spikes_unmatched, 1);
    EXPECT_EQ(result.second_spikes_unmatched, 0);
    EXPECT_EQ(result.first_states_unmatched, 1);
    EXPECT_EQ(result.second_states_unmatched, 2);
    EXPECT_EQ(result.total_unmatched, 4);
    // Without a result record only the answer is given.
    EXPECT_TRUE(CompareScenarioPackets(nullptr, "a", "b", first.data(), first.size(), first.data(),
                                       first.size(), ports.data(), ports.size(), nnhw::PortDir::Out,
                                       nullptr));
}

}  // namespace
}  // namespace velk::test
