/*
 * Tests the placer's helper types and functions: the printed text of neuron flags, parameters and
 * type enums, and the two relay neuron setups. It also covers how flags and parameters order and
 * hash, which packet fields feed the spike and neuron-state hashes, how port lists are built from
 * (first column, width) pairs, and what the error types keep.
 */
#include <bitset>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <snn/packet_hash.h>
#include <snn/port_helpers.h>
#include <snn/snn_placer_utils.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

// Renders any value through its stream operator, so printers can be compared as strings.
template <typename T>
std::string text(const T& value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// Parameters are set in the order leak, ath, bth, reset_value, matching the printed text.
TEST(PlacerUtils, Printers) {
    TestVertex vertex;
    vertex.params = {-1, 2, 3, 4};
    EXPECT_EQ(text(vertex),
              "Neuron Flags: {is_diff: 0, is_reset: 0, leak_rev: 0, saturate: 0, do_not_save: 0}, "
              "Neuron Params: {leak: -1, ath: 2, bth: 3, reset_value: 4}");
    EXPECT_EQ(text(make_vertex_dt_resender().flags),
              "is_diff: 0, is_reset: 1, leak_rev: 0, saturate: 0, do_not_save: 1");
}

TEST(PlacerUtils, TypeTexts) {
    const std::vector<std::pair<vertex_type, std::string>> vertices = {
        {vertex_type::input_spike, "input_spike"},
        {vertex_type::input_ns, "input_ns"},
        {vertex_type::output_spike, "output_spike"},
        {vertex_type::output_ns, "output_ns"},
        {vertex_type::hidden, "hidden"},
        {static_cast<vertex_type>(9), "none"}};
    // Values outside the enum print as none.
    for (const auto& [type, expected] : vertices) EXPECT_EQ(vertex_type_to_string(type), expected);
    const std::vector<std::pair<source_type, std::string>> edges = {
        {source_type::pos_spike, "pos_spike"},
        {source_type::neg_spike, "neg_spike"},
        {source_type::resend, "resend"},
        {source_type::ns, "ns"},
        {static_cast<source_type>(7), "none"}};
    for (const auto& [type, expected] : edges) EXPECT_EQ(edge_type_to_string(type), expected);
}

// The delay relay fires at ath 1 and resets. The neuron-state relay does not reset, has ath 32000,
// and sets do_not_save, like the delay relay.
TEST(PlacerUtils, RelayConfigurations) {
    const TestVertex dt = make_vertex_dt_resender();
    EXPECT_EQ(text(dt.params), "leak: 0, ath: 1, bth: 0, reset_value: 0");
    const TestVertex ns = make_vertex_ns_resneder();
    EXPECT_EQ(text(ns.flags), "is_diff: 0, is_reset: 0, leak_rev: 0, saturate: 0, do_not_save: 1");
    EXPECT_EQ(text(ns.params), "leak: 0, ath: 32000, bth: 0, reset_value: 0");
}

// Flags are compared first, so a set do_not_save outranks a larger reset_value. Leak compares as a
// signed value, and a set saturate ranks below a set is_diff.
TEST(PlacerUtils, Ordering) {
    TestVertex a, b;
    a.params.reset_value = 1;
    b.params.reset_value = 2;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    PredefineNeuronParams negative{-5, 0, 0, 0};
    PredefineNeuronParams positive{5, 0, 0, 0};
    EXPECT_TRUE(negative < positive);
    // Flags decide before parameters.
    TestVertex flagged;
    flagged.flags.do_not_save = true;
    EXPECT_TRUE(b < flagged);
    PredefineNeuronFlags first, second;
    first.saturate = true;
    second.is_diff = true;
    EXPECT_TRUE(first < second);
}

TEST(PlacerUtils, Hashes) {
    PredefineNeuronFlags flags;
    flags.is_diff = true;
    flags.do_not_save = true;
    // The flag hash equals the standard bitset hash, with is_diff as the leftmost character and
    // do_not_save as the rightmost.
    EXPECT_EQ(NeuronFlagsHash{}(flags), std::hash<std::bitset<5>>{}(std::bitset<5>("10001")));
    const PredefineNeuronParams params{-1, 2, 3, 4};
    // Recomputes the parameter hash by folding leak, ath, bth and reset_value into a zero seed
    // with the same combine step. A leak of -1 enters as all ones.
    uint64_t seed = 0;
    for (uint64_t value : {~uint64_t{0}, uint64_t{2}, uint64_t{3}, uint64_t{4}}) {
        seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
    }
    EXPECT_EQ(NeuronParamsHash{}(params), seed);
    TestVertex a, b;
    b.params.ath = 1;
    EXPECT_NE(TestVertexHash{}(a), TestVertexHash{}(b));
    EXPECT_EQ(TestVertexHash{}(a), TestVertexHash{}(TestVertex{}));
}

// The spike hash starts at 17 and multiplies by 31 before adding line, axon and dy, in that order.
// Axon is added twice, once before line and once after. dy -2 enters as its low nine bits, 0x1FE,
// and dx is left out.
TEST(PlacerUtils, PacketHashesUseOnlyTheirFields) {
    velk::Chip2ChipSpike spike;
    spike.set_line(3);
    spike.set_axon(17);
    spike.set_dy(-2);
    velk::ScenarioPacket packet{velk::Chip2ChipPacket(spike), {}};
    const size_t expected = ((17 * 31 + 3) * 31 + 17) * 31 + (0x1FEu & 0x1FF);
    EXPECT_EQ(spike_packet_hash{}(packet), expected);
    spike.set_dx(5);  // dx does not take part
    EXPECT_EQ(spike_packet_hash{}(velk::ScenarioPacket{velk::Chip2ChipPacket(spike), {}}),
              expected);
    spike.set_axon(18);
    EXPECT_NE(spike_packet_hash{}(velk::ScenarioPacket{velk::Chip2ChipPacket(spike), {}}),
              expected);

    velk::Chip2ChipNeuronState state;
    state.set_line(1);
    state.set_neuron(4);
    state.set_dx(-1);
    state.set_dy(2);
    // The neuron-state hash adds line, neuron, dx and dy in that order, and dx -1 enters as 7.
    const size_t expected_state = (((17 * 31 + 1) * 31 + 4) * 31 + 7) * 31 + 2;
    EXPECT_EQ(ns_packet_hash{}(velk::ScenarioPacket{velk::Chip2ChipPacket(state), {}}),
              expected_state);
}

// Each pair gives a north host port with tangent 0 spanning first..first + width - 1.
// standart_ports_gen gives four-line ports at the given first columns, and standart_port_vector
// holds just the one at column 0.
TEST(PlacerUtils, PortHelpers) {
    const auto ports = length_ports_gen({{4, 4}, {9, 0}});
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].type, velk::nnhw::Port::Type::HostPort);
    EXPECT_EQ(ports[0].first, 4);
    EXPECT_EQ(ports[0].last, 7);
    EXPECT_EQ(ports[0].tangent, 0);
    EXPECT_EQ(ports[0].side, velk::PortSide::North);
    EXPECT_EQ(ports[1].last, 8);  // width 0: last is first - 1
    EXPECT_TRUE(length_ports_gen({}).empty());
    const auto standard = standart_ports_gen({0, 8});
    ASSERT_EQ(standard.size(), 2u);
    EXPECT_EQ(standard[1].first, 8);
    EXPECT_EQ(standard[1].last, 11);
    ASSERT_EQ(standart_port_vector().size(), 1u);
    EXPECT_EQ(standart_port_vector()[0], standard[0]);
}

// Each error returns its message from what(), including through a placer_error reference. The grid
// and neuron errors keep one number, and graph_construction_error keeps a first value and an
// optional second one.
TEST(PlacerErrors, KeepTheirMessageAndNumbers) {
    EXPECT_STREQ(placer_error("a").what(), "a");
    const core_grid_configuration_error grid("b", 3);
    EXPECT_STREQ(grid.what(), "b");
    EXPECT_EQ(grid.number(), 3u);
    const neuron_placement_error neuron("c", 9);
    EXPECT_STREQ(neuron.what(), "c");
    EXPECT_EQ(neuron.number(), 9u);
    const placer_error& base = neuron;
    EXPECT_STREQ(base.what(), "c");
    const graph_construction_error graph("d", 1, std::nullopt);
    EXPECT_STREQ(graph.what(), "d");
    EXPECT_EQ(graph.first(), 1u);
    EXPECT_FALSE(graph.second());
    EXPECT_STREQ(inference_error("e").what(), "e");
}

}  // namespace
}  // namespace snn
