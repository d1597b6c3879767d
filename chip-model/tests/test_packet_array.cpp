/*
 * Checks PacketArray's file format and BinToTovbrdStream. A file is a run of chunks, each an
 * 8-byte little-endian packet count followed by that many 9-byte ScenarioPackets (5 packet bytes,
 * then a 4-byte little-endian port). Write adds one chunk, either truncating the file or appending
 * to it. After Open, each Read appends the next non-empty chunk to packets and returns its count,
 * or 0 at the end. Each test works in its own temporary directory, and the raw helpers let a test
 * write or inspect the bytes directly.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/tovbrd/packet_array.h>

namespace velk::tovbrd {
namespace {

namespace fs = std::filesystem;

class PacketTableFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, so no two tests share a file, and
        // TearDown removes it with everything written inside.
        dir_ = fs::path(::testing::TempDir()) /
               ("velk_packets_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir_);
        path_ = (dir_ / "table.bin").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteRaw(const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> ReadRaw() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    std::string path_;
};

// Packet bytes run from seed to seed+4 and the port is 0x01000000 + seed, so each byte can be
// located in a raw file; e.g. seed 1 gives port bytes 01 00 00 01.
ScenarioPacket MakePacket(uint8_t seed) {
    ScenarioPacket packet;
    packet.packet.bytes = {seed, uint8_t(seed + 1), uint8_t(seed + 2), uint8_t(seed + 3),
                           uint8_t(seed + 4)};
    packet.set_port(0x01000000u + seed);
    return packet;
}

PacketArray Table(std::initializer_list<uint8_t> seeds) {
    PacketArray table;
    for (const uint8_t seed : seeds) table.packets.push_back(MakePacket(seed));
    return table;
}

// Builds a chunk whose header count may disagree with the packets that follow, by copying each
// ScenarioPacket's in-memory bytes. This matches the file layout because the struct is 9 bytes
// with no padding, as the 61-byte size check shows.
std::vector<uint8_t> Chunk(uint64_t count, std::size_t packets) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (std::size_t p = 0; p < packets; ++p) {
        const ScenarioPacket packet = MakePacket(static_cast<uint8_t>(10 * p));
        const auto* raw = reinterpret_cast<const uint8_t*>(&packet);
        bytes.insert(bytes.end(), raw, raw + sizeof(packet));
    }
    return bytes;
}

TEST_F(PacketTableFile, WriteAppendAndReadBackChunkByChunk) {
    ASSERT_TRUE(Table({1, 2, 3}).Write(path_, false));
    ASSERT_TRUE(Table({4, 5}).Write(path_, true));
    const std::vector<uint8_t> raw = ReadRaw();
    // Three packets take 8 + 3 * 9 = 35 bytes and the appended two take 8 + 2 * 9 = 26, for 61 in
    // all; the second count therefore starts at byte 35.
    ASSERT_EQ(raw.size(), 61u);
    EXPECT_EQ(raw[0], 3);
    EXPECT_EQ(raw[8], 1);      // first packet byte
    EXPECT_EQ(raw[8 + 5], 1);  // its port, little-endian
    EXPECT_EQ(raw[8 + 8], 1);
    EXPECT_EQ(raw[35], 2);  // second chunk's count

    PacketArray table;
    ASSERT_TRUE(table.Open(path_));
    // Each Read takes exactly one chunk, and reading past the end keeps returning 0 rather than
    // failing.
    EXPECT_EQ(table.Read(), 3u);
    EXPECT_EQ(table.Read(), 2u);
    EXPECT_EQ(table.Read(), 0u);
    EXPECT_EQ(table.Read(), 0u);
    EXPECT_EQ(table.packets, Table({1, 2, 3, 4, 5}).packets);
}

TEST_F(PacketTableFile, WriteWithoutAppendReplacesTheFile) {
    ASSERT_TRUE(Table({1, 2, 3}).Write(path_, false));
    ASSERT_TRUE(Table({9}).Write(path_, false));
    // One packet in a fresh file is 8 + 9 = 17 bytes, so nothing of the earlier three-packet chunk
    // survives.
    EXPECT_EQ(ReadRaw().size(), 17u);
}

TEST_F(PacketTableFile, EmptyTableIsEightZeroBytes) {
    ASSERT_TRUE(PacketArray().Write(path_, false));
    EXPECT_EQ(ReadRaw(), std::vector<uint8_t>(8, 0));
    PacketArray table;
    ASSERT_TRUE(table.Open(path_));
    EXPECT_EQ(table.Read(), 0u);
    EXPECT_TRUE(table.packets.empty());
}

// Chunks after an empty one are still read; only the end of the file ends the reading.
TEST_F(PacketTableFile, EmptyChunksArePassedOver) {
    // Two packets, two empty chunks, then one packet: Read returns 2, then skips both empty chunks
    // and returns 1.
    std::vector<uint8_t> bytes = Chunk(2, 2);
    const std::vector<uint8_t> empty = Chunk(0, 0);
    bytes.insert(bytes.end(), empty.begin(), empty.end());
    bytes.insert(bytes.end(), empty.begin(), empty.end());
    const std::vector<uint8_t> last = Chunk(1, 1);
    bytes.insert(bytes.end(), last.begin(), last.end());
    WriteRaw(bytes);
    PacketArray table;
    ASSERT_TRUE(table.Open(path_));
    EXPECT_EQ(table.Read(), 2u);
    EXPECT_EQ(table.Read(), 1u);
    EXPECT_EQ(table.Read(), 0u);
    EXPECT_EQ(table.packets.size(), 3u);
}

// A file from an independent writer: Python's struct module, little-endian, no padding.
TEST_F(PacketTableFile, ReadsAFileWrittenByPythonStruct) {
    const std::string script = (dir_ / "writer.py").string();
    std::ofstream(script) << R"(import struct, sys
chunks = [[(0x1122334455, 7), (0x00000000FF, 0xFFFFFFFF)], [], [(0xA0B0C0D0E0, 65536)]]
with open(sys.argv[1], "wb") as f:
    for chunk in chunks:
        f.write(struct.pack("<Q", len(chunk)))
        for word, port in chunk:
            f.write(word.to_bytes(5, "little") + struct.pack("<I", port))
)";
    // Runs the writer with the system interpreter; the test stops if the script cannot run or
    // exits nonzero.
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    PacketArray table;
    ASSERT_TRUE(table.Open(path_));
    EXPECT_EQ(table.Read(), 2u);
    EXPECT_EQ(table.Read(), 1u);
    EXPECT_EQ(table.Read(), 0u);
    ASSERT_EQ(table.packets.size(), 3u);
    EXPECT_EQ(table.packets[0].packet.Word(), 0x1122334455u);
    EXPECT_EQ(table.packets[0].port(), 7u);
    EXPECT_EQ(table.packets[1].packet.Word(), 0xFFu);
    EXPECT_EQ(table.packets[1].port(), 0xFFFFFFFFu);
    EXPECT_EQ(table.packets[2].packet.Word(), 0xA0B0C0D0E0u);
    EXPECT_EQ(table.packets[2].port(), 65536u);
}

TEST_F(PacketTableFile, CorruptFilesThrowAndInventNoPackets) {
    const std::vector<uint8_t> good = Chunk(2, 2);
    const auto with_good_first = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // A count of 2^61 would need 9 * 2^61 bytes, more than 2^64, and it must still end in the
    // corrupt-file error. A header cut short after a good chunk (1 or 7 bytes) is corrupt, whereas
    // a clean end after the last chunk is not.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t good_chunks;
    } cases[] = {
        {"count says 4, file holds 3", Chunk(4, 3), 0},
        {"half a packet", with_good_first({1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), 1},
        {"huge count", with_good_first(Chunk(~0ull, 1)), 1},
        {"count of 2^61", Chunk(1ull << 61, 0), 0},
        {"five bytes", {1, 0, 0, 0, 0}, 0},
        {"one trailing byte", with_good_first({0}), 1},
        {"seven trailing bytes", with_good_first({1, 0, 0, 0, 0, 0, 0}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(c.bytes);
        PacketArray table;
        // A packet already in the table shows that a failed Read appends nothing from the broken
        // chunk and leaves earlier contents as they were.
        table.packets.push_back(MakePacket(99));
        ASSERT_TRUE(table.Open(path_));
        for (std::size_t i = 0; i < c.good_chunks; ++i) ASSERT_EQ(table.Read(), 2u);
        const std::size_t size_before = table.packets.size();
        try {
            table.Read();
            ADD_FAILURE() << "accepted";
        } catch (const quorl::Error& e) {
            // Corruption surfaces as a thrown quorl::Error, not as a return value.
            EXPECT_EQ(e.code(), -9);
            EXPECT_STREQ(e.message(), "FILE CORRUPTED");
        }
        EXPECT_EQ(table.packets.size(), size_before);
        EXPECT_EQ(table.Read(), 0u) << "no reading on after a corrupt chunk";
    }
}

TEST_F(PacketTableFile, MissingFilesAndUnopenedTables) {
    PacketArray table;
    // An unopened table reads as empty. Open on a missing file returns false and leaves the stream
    // failed, and later Reads still return 0. Write creates no directories in either mode.
    EXPECT_EQ(table.Read(), 0u);
    EXPECT_FALSE(table.Open((dir_ / "missing.bin").string()));
    EXPECT_TRUE(table.stream.fail());
    EXPECT_EQ(table.Read(), 0u);
    EXPECT_FALSE(Table({1}).Write((dir_ / "no" / "such" / "dir.bin").string(), false));
    EXPECT_FALSE(Table({1}).Write((dir_ / "no" / "such" / "dir.bin").string(), true));
}

TEST_F(PacketTableFile, WritingWhileReadingAndMovingKeepsTheOpenStream) {
    ASSERT_TRUE(Table({1, 2}).Write(path_, false));
    PacketArray reader;
    ASSERT_TRUE(reader.Open(path_));
    // Writing to another file leaves the open read stream intact, and that stream survives the
    // move into another PacketArray.
    ASSERT_TRUE(reader.Write((dir_ / "copy.bin").string(), false));
    PacketArray moved = std::move(reader);
    EXPECT_EQ(moved.Read(), 2u);
    moved.Close();
    EXPECT_FALSE(moved.stream.is_open());
}

TEST(BinToTovbrdStream, CutsFortyBitPiecesAndPadsTheLast) {
    quorl::BitVector bits;
    for (int i = 0; i < 43; ++i) bits.PushBack(i % 3 == 0);
    // Bits are cut into 40-bit pieces. Each packet has 1 in byte 0, followed by the piece's bits,
    // least significant first, across five bytes. A short last piece is filled up with ones.
    const std::vector<Packet> packets = BinToTovbrdStream(bits);
    ASSERT_EQ(packets.size(), 2u);
    // Bits 0, 3, 6, ... set: bytes 0x49, 0x92, 0x24, 0x49, 0x92 in the first 40 bits.
    EXPECT_EQ(packets[0].bytes, (std::array<uint8_t, 6>{1, 0x49, 0x92, 0x24, 0x49, 0x92}));
    // Bits 40-42 are 0, 1, 0 (bit 42 is 42 % 3 == 0 -> set): 0b100, padded with ones above.
    EXPECT_EQ(packets[1].bytes, (std::array<uint8_t, 6>{1, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF}));

    quorl::BitVector eighty;
    for (int i = 0; i < 80; ++i) eighty.PushBack(false);
    // 80 bits fill exactly two packets with no padded third, and no bits give no packets.
    EXPECT_EQ(BinToTovbrdStream(eighty).size(), 2u);
    EXPECT_TRUE(BinToTovbrdStream(quorl::BitVector()).empty());

    quorl::BitVector twelve;
    for (int i = 0; i < 12; ++i) twelve.PushBack(true);
    EXPECT_EQ(BinToTovbrdStream(twelve)[0].bytes,
              (std::array<uint8_t, 6>{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace velk::tovbrd
