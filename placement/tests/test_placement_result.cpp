/*
 * Tests the writers of placement results: packets keyed by id become bytes or a packet table in
 * ascending id order, and can be stored in a file and printed back. Each packet takes 9 bytes: the
 * low 5 bytes of its word, least significant first, then its port number as 4 little-endian bytes.
 */
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include <snn/placement_result.h>

namespace snn {
namespace {

// The fixed dx and attempts only keep the word from being mostly zero; only axon and port vary
// between callers.
velk::ScenarioPacket spike_packet(uint32_t axon, uint32_t port) {
    velk::Chip2ChipSpike spike;
    spike.set_axon(axon);
    spike.set_dx(1);
    spike.set_attempts(3);
    velk::ScenarioPacket packet{spike};
    packet.set_port(port);
    return packet;
}

// Two packets at 9 bytes each give 18. The map orders id 2 before id 9 even though id 9 was listed
// first.
TEST(PlacementResult, TablesAndBytesFollowTheIdOrder) {
    std::map<std::size_t, velk::ScenarioPacket> packets{{9, spike_packet(9, 1)},
                                                        {2, spike_packet(2, 0x01020304)}};
    const std::vector<char> bytes = toBin(packets);
    ASSERT_EQ(bytes.size(), 18u);
    // Id 2 first: 5 packet bytes, then the port index little-endian.
    const uint64_t word = spike_packet(2, 0).packet.Word();
    for (std::size_t b = 0; b < 5; ++b)
        EXPECT_EQ(static_cast<uint8_t>(bytes[b]), (word >> (8 * b)) & 0xFF);
    // Port 0x01020304 written little-endian puts 0x04 at byte 5 and 0x01 at byte 8.
    EXPECT_EQ(bytes[5], 0x04);
    EXPECT_EQ(bytes[8], 0x01);
    // Bytes 9..13 are the second packet's word, and decoding them gives axon 9, so id 9 follows id
    // 2.
    EXPECT_EQ(
        velk::Chip2ChipSpike(
            velk::PacketWord{{static_cast<uint8_t>(bytes[9]), static_cast<uint8_t>(bytes[10]),
                              static_cast<uint8_t>(bytes[11]), static_cast<uint8_t>(bytes[12]),
                              static_cast<uint8_t>(bytes[13])}})
            .axon(),
        9u);
    EXPECT_TRUE(toBin({}).empty());

    // The table keeps the same id order, and building it opens no stream.
    const velk::tovbrd::PacketArray table = toPacketArray(std::move(packets));
    ASSERT_EQ(table.packets.size(), 2u);
    EXPECT_EQ(table.packets[0], spike_packet(2, 0x01020304));
    EXPECT_EQ(table.packets[1], spike_packet(9, 1));
    EXPECT_FALSE(table.stream.is_open());
}

// The file holds one packet, so the text is the count line, then the port, the packet's own print
// and a newline. After the file is removed, printing fails and writes nothing.
TEST(PlacementResult, StoredPacketsPrintAfterTheirCount) {
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / "placement_result_packets.bin").string();
    ASSERT_TRUE(write_packets(path, {{0, spike_packet(7, 2)}}));
    std::ostringstream text;
    EXPECT_TRUE(print_stored_packets(path, text));
    std::ostringstream packet_text;
    spike_packet(7, 2).packet.Print(packet_text);
    EXPECT_EQ(text.str(), "Read packets: 1\n port=2" + packet_text.str() + "\n");
    std::filesystem::remove(path);
    std::ostringstream none;
    EXPECT_FALSE(print_stored_packets(path, none));
    EXPECT_TRUE(none.str().empty());
}

}  // namespace
}  // namespace snn
