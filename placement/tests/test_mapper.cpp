/*
 * Exercises Mapper's routing between grid cores and host ports: which port and line a core uses,
 * the dx and dy written into input and output targets, how outputs reuse existing targets and
 * relay chains, and the placer_error texts for ids, positions or routes it refuses. Helpers build
 * north ports and cells, position mappers with init_cores_positioning before any map_* call, look
 * up the id placed at a cell, and read a cell's record from the grid that get_all_configs returns.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <snn/mapper.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

velk::nnhw::Port north_port(int32_t first, int32_t last) {
    return {velk::nnhw::Port::Type::HostPort, first, last, 0, velk::PortSide::North};
}

velk::CoreAdr cell(int32_t row, int32_t col) {
    return {velk::row_t(row), velk::col_t(col)};
}

// map_* calls turn core ids into cells through the positions set here; an unpositioned mapper
// refuses every id, as the range test shows.
Mapper positioned_mapper(int32_t rows, int32_t cols, std::vector<velk::nnhw::Port> ports) {
    Mapper mapper(velk::row_t(rows), velk::col_t(cols), ports);
    mapper.init_cores_positioning();
    return mapper;
}

// Inverts positions(); a missing cell throws logic_error so the test stops instead of mapping some
// other id.
std::size_t id_at(const Mapper& mapper, int32_t row, int32_t col) {
    const auto& positions = mapper.positions();
    for (std::size_t id = 0; id < positions.size(); ++id) {
        if (positions[id] == cell(row, col)) return id;
    }
    throw std::logic_error("no core at the cell");
}

const velk::nnhw::ZorbyCore& record_at(const velk::nnhw::Structure& grid, int32_t row,
                                       int32_t col) {
    // grid.cores is row-major: (7, 0) in a 16-column grid is entry 7 * 16 + 0 = 112.
    return *velk::nnhw::CoreMatrix::AsZorby(grid.cores[row * grid.cols + col]);
}

// Returns the placer_error text, or "<no error>" when nothing throws, so a missing throw fails as
// a string mismatch; other exception types propagate.
std::string placer_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const placer_error& e) {
        return e.what();
    }
    return "<no error>";
}

struct RouteCase {
    int32_t row, col;
    uint8_t line;
    int32_t in_dx, in_dy;
    int32_t out_dx, out_dy;
};

TEST(Mapper, RoutesEnterAndLeaveThroughTheNearestLine) {
    const RouteCase cases[] = {
        {7, 0, 0, 0, 7, 0, -8}, {2, 9, 3, -6, 2, 6, -3},       {0, 0, 0, 0, 0, 0, -1},
        {0, 2, 2, 0, 0, 0, -1}, {15, 15, 3, -12, 15, 12, -16},
    };
    Mapper mapper = positioned_mapper(16, 16, {north_port(0, 3)});
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << "," << c.col);
        InputSpikeTarget input(true, 0, 0, 0);
        EXPECT_EQ(mapper.map_packet_to_port(input, cell(c.row, c.col)), 0u);
        EXPECT_EQ(input.line, c.line);
        EXPECT_EQ(input.dx, c.in_dx);
        EXPECT_EQ(input.dy, c.in_dy);
        OutputSpikeTarget output(true, 0);
        EXPECT_EQ(mapper.map_output_packet(output, cell(c.row, c.col)), 0u);
        EXPECT_EQ(output.line, c.line);
        EXPECT_EQ(output.dx, c.out_dx);
        EXPECT_EQ(output.dy, c.out_dy);
    }
}

TEST(Mapper, DistanceRunsToTheSpanNotToItsEnds) {
    const velk::nnhw::Port west{velk::nnhw::Port::Type::HostPort, 2, 5, 15, velk::PortSide::West};
    const Mapper mapper(velk::row_t(16), velk::col_t(16), {north_port(4, 7), west});
    struct Case {
        int32_t row, col;
        std::size_t port;
        uint32_t distance;
    };
    const Case cases[] = {{0, 5, 0, 0},  {3, 5, 0, 3},  {0, 0, 0, 4}, {2, 10, 0, 5},
                          {3, 15, 1, 0}, {0, 12, 1, 5}, {9, 15, 1, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(mapper.calc_distance_to_port(cell(c.row, c.col), c.port), c.distance)
            << c.row << "," << c.col << " port " << c.port;
    }
    EXPECT_EQ(mapper.calc_nearest_port_line(cell(0, 0), 0), 0);
    EXPECT_EQ(mapper.calc_nearest_port_line(cell(0, 6), 0), 2);
    EXPECT_EQ(mapper.calc_nearest_port_line(cell(0, 12), 0), 3);
    EXPECT_EQ(mapper.calc_nearest_port_line(cell(4, 15), 1), 2);
}

// Ports 0 and 2 are identical, so equal distances are common; the later port wins each tie.
TEST(Mapper, EqualDistancesGoToTheLaterPort) {
    const Mapper mapper(velk::row_t(16), velk::col_t(16),
                        {north_port(0, 3), north_port(5, 8), north_port(0, 3)});
    EXPECT_EQ(mapper.calc_nearest_port_id(cell(0, 4)), 2u);  // 1, 1 and 1 away
    EXPECT_EQ(mapper.calc_nearest_port_id(cell(0, 6)), 1u);
    // (3, 1) is 3 away from ports 0 and 2 and 3 + 4 = 7 from port 1, so port 2 wins.
    EXPECT_EQ(mapper.calc_nearest_port_id(cell(3, 1)), 2u);
    const Mapper single(velk::row_t(4), velk::col_t(4), {north_port(0, 0)});
    EXPECT_EQ(single.calc_nearest_port_id(cell(3, 3)), 0u);
}

TEST(Mapper, OutputSpikeUsesTheFreeTargetOrTheEndOfTheResendRoute) {
    Mapper mapper = positioned_mapper(16, 16, {north_port(0, 3)});
    // Cores 0, 1 and 2 stand at (7, 0), (6, 0) and (5, 0).
    mapper.map_ath_spike_target(0, 3, 1, 5, 2);
    // Neuron 3 of core 0 spikes to axon 5 of core 1, which resends to axon 7 of core 2; because
    // neuron 3 already has a target, its output leaves from the end of that chain.
    mapper.map_axon_resend(1, 5, 2, 7, 1);
    mapper.map_output_spike(0, 3, true, 0);   // resend from core 2, axon 7
    mapper.map_output_spike(0, 4, true, 1);   // neuron 4's own target
    mapper.map_output_spike(0, 4, false, 2);  // and its negative one
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();

    const auto& source = record_at(grid, 7, 0);
    EXPECT_EQ(source.ccfg.targets[3].ath_spike_target.Word(),
              SpikeTarget(0, -1, 5, 2).to_spike_target());
    EXPECT_EQ(source.ccfg.targets[4].ath_spike_target.Word(),
              SpikeTarget(0, -256, 0, 0).to_spike_target());
    EXPECT_TRUE(source.ccfg.targets[4].flags.ath_spike_enable());
    EXPECT_EQ(source.ccfg.targets[4].bth_spike_target.Word(),
              SpikeTarget(0, -256, 1, 0).to_spike_target());
    EXPECT_TRUE(source.ccfg.targets[4].flags.bth_spike_enable());
    EXPECT_EQ(record_at(grid, 6, 0).ccfg.axon_resend[5].Word(),
              SpikeTarget(0, -1, 7, 1).to_spike_target());
    EXPECT_EQ(record_at(grid, 5, 0).ccfg.axon_resend[7].Word(),
              SpikeTarget(0, -256, 0, 0).to_spike_target());

    ASSERT_EQ(output_spikes.packets.size(), 3u);
    const velk::Chip2ChipSpike resend(output_spikes.packets[0].packet);
    EXPECT_EQ(resend.dx(), 0);
    EXPECT_EQ(resend.dy(), -250);  // core 2 is 6 steps from leaving the grid
    EXPECT_EQ(resend.axon(), 0u);
    const velk::Chip2ChipSpike own(output_spikes.packets[1].packet);
    // Packets carry what remains of the -256 route past the grid: neuron 4 sits in row 7, 8 steps
    // from leaving, so -256 + 8 = -248; its negative output differs only in axon 1.
    EXPECT_EQ(own.dy(), -248);
    EXPECT_EQ(own.axon(), 0u);
    const velk::Chip2ChipSpike negative(output_spikes.packets[2].packet);
    EXPECT_EQ(negative.dy(), -248);
    EXPECT_EQ(negative.axon(), 1u);
    EXPECT_TRUE(output_states.packets.empty());
}

TEST(Mapper, OutputNeuronStateFollowsTheRelayChain) {
    Mapper mapper = positioned_mapper(16, 16, {north_port(0, 3)});
    mapper.map_ns_target(0, 1, 1, 2);  // (7, 0) neuron 1 -> (6, 0) neuron 2
    mapper.map_output_ns(0, 1, 0);     // leaves from row 6
    const std::size_t far = id_at(mapper, 8, 15);
    EXPECT_EQ(placer_message([&] { mapper.map_output_ns(far, 0, 1); }),
              "Unexpected error in placer algorithm. Can't map output ns.");
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();
    // The relay core in row 6 sends the output, so its neuron 2 holds both the ns_target flag from
    // map_ns_target and ns_source from the output.
    EXPECT_TRUE(record_at(grid, 6, 0).ccfg.targets[2].flags.ns_target());
    EXPECT_TRUE(record_at(grid, 6, 0).ccfg.targets[2].flags.ns_source());
    ASSERT_EQ(output_states.packets.size(), 1u);
    const velk::Chip2ChipNeuronState state(output_states.packets[0].packet);
    EXPECT_EQ(state.dx(), 0);
    // dy -1 is the remainder after the route leaves the grid from the relay's row 6, not the
    // source's row 7.
    EXPECT_EQ(state.dy(), -1);
    EXPECT_EQ(state.neuron(), 0u);
}

TEST(Mapper, RefusesRoutesOffTheGridOrBeyondThePacketFields) {
    Mapper mapper = positioned_mapper(16, 16, {north_port(0, 3)});
    mapper.map_output_spike(0, 0, true, 0);
    // The neuron's spike now leaves the grid, so a second output has no route to follow.
    EXPECT_EQ(placer_message([&] { mapper.map_output_spike(0, 0, true, 1); }),
              "Unexpected error in placer algorithm. The route from row 7, col 0 by dx 0, dy "
              "-256 leaves the grid.");

    // One column of 300 rows: reaching row 299 needs an input dy of 299, beyond the packet field,
    // and the message reports the attempted offsets; input states reach row 7 but not row 8.
    Mapper tall = positioned_mapper(300, 1, {north_port(0, 0)});
    const std::size_t bottom = id_at(tall, 299, 0);
    EXPECT_EQ(placer_message([&] { tall.map_input_spike(0, 0, bottom, true, 0); }),
              "Unexpected error in placer algorithm. Can't map input spike packet. dx: 0, dy: 299");
    EXPECT_EQ(placer_message([&] { tall.map_input_ns(0, id_at(tall, 8, 0), 0); }),
              "Unexpected error in placer algorithm. Can't map input ns packet.");
    EXPECT_NO_THROW(tall.map_input_ns(0, id_at(tall, 7, 0), 0));
}

TEST(Mapper, RefusesCoreIdsAndPositionsBeyondTheGrid) {
    // Without positioning no core exists, so even id 0 is refused; a positioned 2 by 2 grid holds
    // ids 0 to 3.
    Mapper unpositioned(velk::row_t(2), velk::col_t(2), {north_port(0, 1)});
    EXPECT_EQ(placer_message([&] { unpositioned.map_neuron_params(0, 0, {}); }),
              "Core id 0 is beyond the 0 positioned cores.");
    Mapper mapper = positioned_mapper(2, 2, {north_port(0, 1)});
    EXPECT_EQ(placer_message([&] { mapper.map_ath_spike_target(0, 1, 4, 0, 0); }),
              "Core id 4 is beyond the 4 positioned cores.");
    EXPECT_EQ(placer_message([&] { mapper.map_input_spike(512, 0, 0, true, 0); }),
              "Axon position 512 out of range 0..511.");
    EXPECT_EQ(placer_message([&] { mapper.map_input_ns(512, 0, 0); }),
              "Neuron position 512 out of range 0..511.");
    EXPECT_EQ(placer_message([&] { mapper.map_output_spike(0, 512, true, 0); }),
              "Neuron position 512 out of range 0..511.");
    // A negative row count fails in the constructor with core_grid_configuration_error, and a grid
    // without ports cannot map an input spike.
    EXPECT_THROW(Mapper(velk::row_t(-1), velk::col_t(4), {}), core_grid_configuration_error);
    Mapper portless = positioned_mapper(2, 2, {});
    EXPECT_THROW(portless.map_input_spike(0, 0, 0, true, 0), placer_error);
}

TEST(Mapper, ChipPositioning) {
    Mapper mapper(velk::row_t(16), velk::col_t(16), {north_port(0, 3)});
    // Cores are placed in 4 by 4 blocks: id 16, the first after one block of 16, lands at (3, 4).
    // A 2 by 4 block is refused.
    mapper.init_on_chip_core_positioning(4, 4);
    EXPECT_EQ(mapper.positions()[16], cell(3, 4));
    Mapper wrong(velk::row_t(16), velk::col_t(16), {north_port(0, 3)});
    EXPECT_THROW(wrong.init_on_chip_core_positioning(2, 4), core_grid_configuration_error);
}

}  // namespace
}  // namespace snn
