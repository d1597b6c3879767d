/*
 * Tests the binary image that Structure writes with ToBin and reads with FromBin. The image is
 * int32 rows and cols, one record per cell, a uint64 port count, the ports at 20 bytes each, and
 * eight int64 board port slots. A full core's record is 83980 bytes and starts with type 1. A
 * dummy core's record is 8 bytes and starts with type 0. Further tests check that unsupported
 * cells and corrupt images are refused without side effects, and check equality and move
 * assignment.
 */
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/nnhw/structure.h>

namespace velk::nnhw {
namespace {

std::vector<char> Image(const Structure& structure) {
    std::vector<char> image(structure.BinSize());
    // ToBin must report exactly the BinSize bytes that it wrote.
    EXPECT_EQ(structure.ToBin(image.data()), image.size());
    return image;
}

template <typename T>
T ReadAt(const std::vector<char>& image, std::size_t offset) {
    // memcpy avoids unaligned reads, because the fields sit at arbitrary offsets.
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

template <typename T>
void WriteAt(std::vector<char>& image, std::size_t offset, T value) {
    std::memcpy(image.data() + offset, &value, sizeof(T));
}

// A 1 x 2 grid: a full core with random configuration, a dummy core, and one port.
Structure SmallGrid(uint32_t seed = 1) {
    Structure structure;
    structure.rows = 1;
    structure.cols = 2;
    structure.cores.resize(2);
    // The full core's Core part is left as InitCore made it, and only the bytes after it get
    // random values, so different seeds give different configurations.
    auto* full = static_cast<ZorbyCore*>(structure.InitCore(row_t(0), col_t(0), Core::Type::Zorby));
    std::mt19937 engine(seed);
    auto* raw = reinterpret_cast<unsigned char*>(full) + sizeof(Core);
    for (std::size_t i = 0; i < sizeof(ZorbyCore) - sizeof(Core); ++i) {
        raw[i] = static_cast<unsigned char>(engine());
    }
    // `bits` sits in the Core part, so it stays fixed whatever the seed.
    full->bits = 0x00088889;
    structure.InitCore(row_t(0), col_t(1), Core::Type::Dummy)->bits = 0x12345678;
    // In the image this port becomes the five uint32 values {1, 0, 3, 0, 0}.
    structure.ports.push_back({Port::Type::HostPort, 0, 3, 0, PortSide::North});
    // Slot 0 names port 0. The other seven slots keep the value -1.
    structure.board_port_slots[0] = 0;
    return structure;
}

TEST(StructureImage, EmptyStructureIsEightyBytes) {
    const Structure empty;
    const std::vector<char> image = Image(empty);
    // 80 = 8 bytes of zero rows and cols + 8 bytes of zero port count + 64 bytes for the eight
    // slots, whose -1 values give all-0xFF bytes from offset 16 on.
    ASSERT_EQ(image.size(), 80u);
    std::vector<char> expected(80, 0);
    std::fill(expected.begin() + 16, expected.end(), static_cast<char>(0xFF));
    EXPECT_EQ(image, expected);
}

TEST(StructureImage, DummyCellIsItsEightBytes) {
    Structure structure;
    structure.rows = 1;
    structure.cols = 1;
    structure.cores.resize(1);
    structure.InitCore(row_t(0), col_t(0), Core::Type::Dummy);
    const std::vector<char> image = Image(structure);
    // 88 = 8 bytes of header + one 8-byte dummy record + 8 bytes of port count + 64 bytes of
    // slots.
    ASSERT_EQ(image.size(), 88u);
    const unsigned char head[16] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x88, 0x08, 0};
    EXPECT_EQ(std::memcmp(image.data(), head, sizeof(head)), 0);
    EXPECT_EQ(ReadAt<uint64_t>(image, 16), 0u);
}

TEST(StructureImage, FullCorePortAndSlotsAtTheirOffsets) {
    const Structure structure = SmallGrid();
    const std::vector<char> image = Image(structure);
    // 84088 = 8 + 83980 (full core) + 8 (dummy) + 8 (port count) + 20 (one port) + 64 (slots). The
    // offsets below follow from these sizes: the dummy starts at 83988, the port count at 83996,
    // the port at 84004 and the slots at 84024.
    ASSERT_EQ(image.size(), 84088u);
    EXPECT_EQ(ReadAt<int32_t>(image, 0), 1);
    EXPECT_EQ(ReadAt<int32_t>(image, 4), 2);
    // A full record is the ZorbyCore object's own bytes, so its leading type field reads as 1.
    EXPECT_EQ(std::memcmp(image.data() + 8, CoreMatrix::AsZorby(structure.cores[0]), 83980), 0);
    EXPECT_EQ(ReadAt<uint32_t>(image, 8), 1u);
    EXPECT_EQ(ReadAt<uint32_t>(image, 83988), 0u);
    EXPECT_EQ(ReadAt<uint32_t>(image, 83992), 0x12345678u);
    EXPECT_EQ(ReadAt<uint64_t>(image, 83996), 1u);
    const uint32_t port[5] = {1, 0, 3, 0, 0};
    EXPECT_EQ(std::memcmp(image.data() + 84004, port, sizeof(port)), 0);
    EXPECT_EQ(ReadAt<int64_t>(image, 84024), 0);
    EXPECT_EQ(ReadAt<int64_t>(image, 84032), -1);
}

TEST(StructureImage, RoundTripIsByteIdentical) {
    const Structure structure = SmallGrid(7);
    const std::vector<char> image = Image(structure);
    Structure read;
    EXPECT_EQ(read.FromBin(image.data(), image.size()), image.size());
    // Equality leaves the slots out, so they are compared separately.
    EXPECT_TRUE(read == structure);
    EXPECT_EQ(read.board_port_slots, structure.board_port_slots);
    EXPECT_EQ(Image(read), image);
}

TEST(StructureImage, CellOfATypeTheImageCannotHoldIsRefused) {
    for (const uint32_t type : {1u, 2u, 5u}) {
        Structure structure = SmallGrid();
        // A dummy object is relabelled, so its short record cannot supply what a full or other
        // type needs.
        structure.cores[1]->type = static_cast<Core::Type>(type);  // a short record
        // The buffer is oversized by one full record, so an overlong write stays inside the
        // allocation and only the 'x' check catches it.
        std::vector<char> buffer(structure.BinSize() + 83980, 'x');
        try {
            structure.ToBin(buffer.data());
            ADD_FAILURE() << type;
        } catch (const quorl::Error& e) {
            EXPECT_EQ(e.code(), -2);
        }
        // The type must be checked before any byte is written.
        EXPECT_EQ(buffer[0], 'x') << "nothing written";
    }
}

struct Corruption {
    const char* name;
    std::function<void(std::vector<char>&)> apply;
};

TEST(StructureImage, CorruptImagesAreRefusedAndLeaveTheTargetUnchanged) {
    const std::vector<char> good = Image(SmallGrid());
    const auto truncate_to = [](std::size_t size) {
        return [size](std::vector<char>& image) { image.resize(size); };
    };
    // Every case must throw code -9 with "FILE CORRUPTED". The truncation sizes fall inside each
    // field listed in the layout above.
    const Corruption cases[] = {
        {"empty", truncate_to(0)},
        {"inside rows", truncate_to(3)},
        {"inside cols", truncate_to(7)},
        {"before the cells", truncate_to(8)},
        {"inside the first cell's type", truncate_to(10)},
        {"inside the full core", truncate_to(8 + 83979)},
        {"inside the dummy core", truncate_to(83990)},
        {"before the port count", truncate_to(83996)},
        {"inside the port count", truncate_to(84000)},
        {"inside the port", truncate_to(84010)},
        {"inside the slots", truncate_to(84030)},
        {"last byte missing", truncate_to(84087)},
        {"trailing byte", [](auto& image) { image.push_back(0); }},
        {"huge grid",
         [](auto& image) {
             WriteAt<int32_t>(image, 0, std::numeric_limits<int32_t>::max());
             WriteAt<int32_t>(image, 4, std::numeric_limits<int32_t>::max());
         }},
        {"more cells than bytes", [](auto& image) { WriteAt<int32_t>(image, 0, 20000); }},
        {"negative rows", [](auto& image) { WriteAt<int32_t>(image, 0, -1); }},
        {"negative cols",
         [](auto& image) {
             WriteAt<int32_t>(image, 0, -1);
             WriteAt<int32_t>(image, 4, -2);
         }},
        {"unknown cell type", [](auto& image) { WriteAt<uint32_t>(image, 8, 2); }},
        {"full core marked dummy", [](auto& image) { WriteAt<uint32_t>(image, 8, 0); }},
        {"dummy marked full", [](auto& image) { WriteAt<uint32_t>(image, 83988, 1); }},
        {"huge port count", [](auto& image) { WriteAt<uint64_t>(image, 83996, ~0ull); }},
        {"port count one too many", [](auto& image) { WriteAt<uint64_t>(image, 83996, 2); }},
        {"port count one too few", [](auto& image) { WriteAt<uint64_t>(image, 83996, 0); }},
        {"slot past the ports", [](auto& image) { WriteAt<int64_t>(image, 84024, 1); }},
        {"negative slot", [](auto& image) { WriteAt<int64_t>(image, 84032, -2); }},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> image = good;
        c.apply(image);
        // An exact-size copy, so that any read past the end is caught by the address sanitizer.
        const std::unique_ptr<char[]> exact(new char[image.size() + (image.empty() ? 1 : 0)]);
        std::memcpy(exact.get(), image.data(), image.size());

        Structure target = SmallGrid(3);
        // Slot 5 now differs from the slot in any image, so a partial read that touched the slots
        // would show in the comparison.
        target.board_port_slots[5] = 0;
        const std::vector<char> before = Image(target);
        try {
            target.FromBin(exact.get(), image.size());
            ADD_FAILURE() << "accepted";
        } catch (const quorl::Error& e) {
            EXPECT_EQ(e.code(), -9);
            EXPECT_STREQ(e.message(), "FILE CORRUPTED");
        }
        // A refused read must leave the target byte-for-byte as it was, slots included.
        EXPECT_EQ(Image(target), before);
    }
}

TEST(StructureCompare, IgnoresSlotsAndFullConfigurations) {
    const Structure a = SmallGrid(1);
    // A different seed changes only the full core's configuration, and slot 3 differs too, yet
    // both compare equal.
    Structure b = SmallGrid(2);
    b.board_port_slots[3] = 0;
    EXPECT_TRUE(a == b);
    b.cores[1]->bits ^= 1;
    EXPECT_FALSE(a == b);
    Structure c = SmallGrid(1);
    c.ports[0].tangent = 1;
    EXPECT_FALSE(a == c);
    Structure d = SmallGrid(1);
    // The cell count is still 2, so the shape itself is compared, not just the product of rows and
    // cols.
    d.rows = 2;
    d.cols = 1;
    EXPECT_FALSE(a == d);
}

TEST(StructureMove, TakesCellsPortsAndSlotsAndIgnoresSelfMove) {
    Structure source = SmallGrid();
    source.board_port_slots[7] = 0;
    const Core* cell = source.cores[0].get();
    Structure target;
    target = std::move(source);
    // The cell is moved by pointer, not copied.
    EXPECT_EQ(target.cores[0].get(), cell);
    EXPECT_EQ(target.ports.size(), 1u);
    EXPECT_EQ(target.board_port_slots[7], 0);
    EXPECT_TRUE(source.cores.empty());

    Structure& same = target;
    // A self-move must leave the contents in place.
    target = std::move(same);
    EXPECT_EQ(target.cores[0].get(), cell);
    EXPECT_EQ(target.ports.size(), 1u);
}

}  // namespace
}  // namespace velk::nnhw
