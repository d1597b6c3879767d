/*
 * Checks what Mapper hands back after mapping: the grid record for every cell, the input and
 * output packet tables in their order, raw serialization of input packets, and the text its print
 * and log helpers produce. Each test positions its mapper with init_cores_positioning before
 * mapping, then reads results through get_all_configs or the serialize and log calls. The helpers
 * repeat those of the mapper tests, with id_at comparing the row and col fields.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <snn/mapper.h>

namespace snn {
namespace {

velk::nnhw::Port north_port(int32_t first, int32_t last) {
    return {velk::nnhw::Port::Type::HostPort, first, last, 0, velk::PortSide::North};
}

std::size_t id_at(const Mapper& mapper, int32_t row, int32_t col) {
    const auto& positions = mapper.positions();
    for (std::size_t id = 0; id < positions.size(); ++id) {
        if (positions[id].row == row && positions[id].col == col) return id;
    }
    throw std::logic_error("no core at the cell");
}

const velk::nnhw::ZorbyCore& record_at(const velk::nnhw::Structure& grid, int32_t row,
                                       int32_t col) {
    return *velk::nnhw::CoreMatrix::AsZorby(grid.cores[row * grid.cols + col]);
}

TEST(MapperResult, GridHoldsEveryCoreWithBorderLinksClosedExceptTowardsThePort) {
    Mapper mapper(velk::row_t(16), velk::col_t(16), {north_port(0, 3)});
    mapper.init_cores_positioning();
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();
    ASSERT_EQ(grid.rows, 16);
    ASSERT_EQ(grid.cols, 16);
    ASSERT_EQ(grid.ports, std::vector<velk::nnhw::Port>{north_port(0, 3)});
    // The mapper assigns no board port slot, so each stays -1, and with nothing mapped every
    // packet table is empty.
    for (const int64_t slot : grid.board_port_slots) EXPECT_EQ(slot, -1);
    EXPECT_TRUE(input_spikes.packets.empty() && input_states.packets.empty() &&
                output_spikes.packets.empty() && output_states.packets.empty());
    for (int32_t row = 0; row < 16; ++row) {
        for (int32_t col = 0; col < 16; ++col) {
            SCOPED_TRACE(::testing::Message() << row << "," << col);
            const velk::nnhw::ZorbyCore& core = record_at(grid, row, col);
            // Links stay open except across the grid edge, and north stays open in row 0 only over
            // the port's columns 0 to 3; west closes at column 15 and east at column 0. Example:
            // (0, 5) keeps south, west and east.
            const bool north = row > 0 || col <= 3;
            const bool south = row < 15;
            const bool west = col < 15;
            const bool east = col > 0;
            ASSERT_EQ(core.hdr.north_enable(), north);
            ASSERT_EQ(core.hdr.south_enable(), south);
            ASSERT_EQ(core.hdr.west_enable(), west);
            ASSERT_EQ(core.hdr.east_enable(), east);
            // Bits 3 to 6 of bits repeat the four enables as north 1, south 2, west 4, east 8; for
            // (0, 5) that is 2 | 4 | 8 = 14.
            ASSERT_EQ((core.bits >> 3) & 0xF,
                      (north ? 1u : 0u) | (south ? 2u : 0u) | (west ? 4u : 0u) | (east ? 8u : 0u));
            ASSERT_EQ(core.hdr.attempt_timeout(), 42000u);
            ASSERT_EQ(core.ccfg.axon_resend[511].axon(), 511u);  // unused cores keep defaults
        }
    }
}

TEST(MapperResult, InputTablesRunInIdOrderWithoutGaps) {
    Mapper mapper(velk::row_t(4), velk::col_t(4), {north_port(0, 3)});
    mapper.init_cores_positioning();
    // The axon tells the inputs apart; id 3 is never mapped.
    mapper.map_input_spike(4, 0, 5, true, 4);
    mapper.map_input_spike(2, 0, 9, true, 2);
    mapper.map_input_spike(0, 0, 0, true, 0);
    mapper.map_input_spike(1, 1, 3, false, 1);
    mapper.map_input_ns(7, 2, 0);
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();
    // Packets are ordered by the last argument, the input id, not by call order, and the unmapped
    // id 3 leaves no empty slot, so four packets hold axons 0, 1, 2 and 4.
    ASSERT_EQ(input_spikes.packets.size(), 4u);
    const uint32_t expected_axons[] = {0, 1, 2, 4};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(velk::Chip2ChipSpike(input_spikes.packets[k].packet).axon(), expected_axons[k]);
        EXPECT_EQ(input_spikes.packets[k].port(), 0u);
    }
    EXPECT_EQ(velk::Chip2ChipSpike(input_spikes.packets[1].packet).sign(), 1u);
    ASSERT_EQ(input_states.packets.size(), 1u);
    EXPECT_EQ(velk::Chip2ChipNeuronState(input_states.packets[0].packet).neuron(), 7u);
    const velk::CoreAdr state_core = mapper.positions()[2];
    // Mapping an input neuron state also marks the receiving neuron 7 as an ns_target in its core.
    EXPECT_TRUE(record_at(grid, state_core.row, state_core.col).ccfg.targets[7].flags.ns_target());
}

TEST(MapperResult, OutputsOfOneLineGetUniquePackets) {
    Mapper mapper(velk::row_t(16), velk::col_t(16), {north_port(0, 3)});
    mapper.init_cores_positioning();
    // Every row-0 core from column 3 on leaves on line 3, one step from the border.
    const std::size_t first_core = id_at(mapper, 0, 3);
    const std::size_t second_core = id_at(mapper, 0, 9);
    for (uint16_t neuron = 0; neuron < 512; ++neuron) {
        mapper.map_output_spike(first_core, neuron, true, neuron);
    }
    mapper.map_output_spike(second_core, 0, true, 512);
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();
    ASSERT_EQ(output_spikes.packets.size(), 513u);
    for (std::size_t k = 0; k < 513; ++k) {
        const velk::Chip2ChipSpike packet(output_spikes.packets[k].packet);
        ASSERT_EQ(packet.line(), 3u);
        ASSERT_EQ(packet.dx(), 0);
        // dy is the target's dy minus the route's -1 from row 0: -256 - (-1) = -255 for the first
        // core and -255 - (-1) = -254 for the far one.
        ASSERT_EQ(packet.dy(), k < 512 ? -255 : -254) << k;
        ASSERT_EQ(packet.axon(), k < 512 ? k : 0u) << k;
    }
    // The cores' spike targets point 256 rows north, and 6 columns east for the far core.
    EXPECT_EQ(record_at(grid, 0, 3).ccfg.targets[511].ath_spike_target.Word(),
              SpikeTarget(0, -256, 511, 0).to_spike_target());
    EXPECT_EQ(record_at(grid, 0, 9).ccfg.targets[0].ath_spike_target.Word(),
              SpikeTarget(6, -255, 0, 0).to_spike_target());
}

TEST(MapperResult, InputPacketsSerializeAsRawRecords) {
    Mapper mapper(velk::row_t(2), velk::col_t(2), {north_port(0, 1)});
    mapper.init_cores_positioning();
    mapper.map_input_spike(3, 2, 0, true, 1);
    mapper.map_input_spike(4, 2, 0, true, 0);
    std::vector<char> spikes{'x'};
    std::vector<char> states{'y'};
    mapper.serialize_input_packets(spikes, states);
    // Both vectors are replaced, not appended to: two records give 18 bytes and the unmapped
    // states come back empty. The first record is input id 0, axon 4.
    ASSERT_EQ(spikes.size(), 18u);
    EXPECT_TRUE(states.empty());
    velk::ScenarioPacket first;
    std::memcpy(&first, spikes.data(), sizeof(first));
    EXPECT_EQ(velk::Chip2ChipSpike(first.packet).axon(), 4u);
}

TEST(MapperResult, DebuggingAidsDescribeCoresPortsAndPackets) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "mapper_logs";
    std::filesystem::create_directories(dir);
    Mapper mapper(velk::row_t(1), velk::col_t(2), {north_port(0, 1)});
    mapper.set_log_path(dir);
    mapper.init_cores_positioning();
    mapper.map_input_spike(3, 0, 1, true, 0);

    std::ostringstream core_text;
    mapper.print_core_content(core_text, 1);
    // Core text starts with the id and cell; the ports text lists each port's input packets with
    // their fields.
    EXPECT_EQ(core_text.str().rfind("Core id: 1, at row: 0, col: 1\n", 0), 0u);
    std::ostringstream ports_text;
    mapper.print_ports_content(ports_text);
    EXPECT_EQ(ports_text.str(),
              "Mapper ports content is: Packets inside port 0: \nPacket to : dx: 0, dy: 0, line: "
              "1, packet type: spike. Sign: 1, axon: 3, dt: 0, input_id: 0\n");

    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();
    mapper.log_packets("inputs", {{0, input_spikes.packets[0]}});
    mapper.log_configuration(grid);
    std::ifstream packets(dir / "inputs.txt");
    std::string line;
    std::getline(packets, line);
    std::ostringstream packet_text;
    input_spikes.packets[0].packet.Print(packet_text);
    // log_packets writes <name>.txt under the log path, one line per packet with its id, port and
    // Print output; log_configuration writes config_log.txt starting with core 0.
    EXPECT_EQ(line, "id: 0, constent:  port=0" + packet_text.str());
    std::ifstream config(dir / "config_log.txt");
    std::getline(config, line);
    EXPECT_EQ(line.rfind("Core id: 0   Core position: r0c0   Core hdr: ", 0), 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace snn
