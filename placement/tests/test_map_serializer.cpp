/*
 * Checks the binary placement file that Mapper and MapSerializer write and MapSerializer reads
 * back. The file is a 48-byte header of six 8-byte fields (a magic value, four packet block sizes
 * and the grid image size), followed by the blocks and the image. Each test works in its own
 * temporary directory. Writing must replace the target whole or leave it untouched. Reading must
 * refuse, with one message prefix, any file whose header and length disagree or whose image cannot
 * be parsed, without changing the tables or grid passed in.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <snn/map_serializer.h>
#include <snn/mapper.h>

namespace snn {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<char>;

// A host port on the north side spanning positions first to last.
velk::nnhw::Port north_port(int32_t first, int32_t last) {
    return {velk::nnhw::Port::Type::HostPort, first, last, 0, velk::PortSide::North};
}

// A small mapping with packets in every table.
Mapper filled_mapper() {
    // A 4×4 grid with one north port over positions 0 to 3; init_cores_positioning runs before any
    // mapping call, as in every use here.
    Mapper mapper(velk::row_t(4), velk::col_t(4), {north_port(0, 3)});
    mapper.init_cores_positioning();
    mapper.map_neuron_synapses(1, 2, {{5, {0, 1}}, {-3, {2}}}, {0, 0});
    mapper.map_neuron_params(1, 2, {-1, 10, 20, 0});
    // Fills every table: two input spikes, one input state, two output spikes and one output
    // state, the counts the first test asserts.
    mapper.map_input_spike(0, 1, 1, true, 0);
    mapper.map_input_spike(1, 1, 1, true, 1);
    mapper.map_input_ns(4, 3, 0);
    mapper.map_ath_spike_target(1, 2, 5, 9, 3);
    mapper.map_output_spike(1, 2, true, 0);
    mapper.map_output_spike(6, 8, true, 1);
    mapper.map_output_ns(7, 9, 0);
    return mapper;
}

// The grid's binary image, sized by BinSize, so that two grids compare byte for byte.
Bytes image_of(const velk::nnhw::Structure& structure) {
    Bytes image(structure.BinSize());
    structure.ToBin(image.data());
    return image;
}

// The raw bytes of the packets, so that tables compare including every field.
Bytes bytes_of(const velk::tovbrd::PacketArray& table) {
    const char* data = reinterpret_cast<const char*>(table.packets.data());
    return Bytes(data, data + table.packets.size() * sizeof(velk::ScenarioPacket));
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads header field n as 8 bytes at offset 8·n in host byte order; field 0 is the magic, and
// fields 1 to 5 are block sizes.
uint64_t header_field(const Bytes& file, std::size_t field) {
    uint64_t value = 0;
    std::memcpy(&value, file.data() + 8 * field, 8);
    return value;
}

// Overwrites field n in place without changing the file length, so a corruption can make the
// header disagree with the data.
void set_header_field(Bytes& file, std::size_t field, uint64_t value) {
    std::memcpy(file.data() + 8 * field, &value, 8);
}

class MapSerializerTest : public ::testing::Test {
protected:
    // The directory is named after the test and cleared first, so leftovers from an earlier run
    // cannot change the entry count checked later.
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("map_serializer_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(MapSerializerTest, FileHoldsTheSamePlacementAsTheMemoryResult) {
    // filled_mapper is built twice, once for the in-memory tables and once to write the file; the
    // comparison relies on the same calls producing the same placement.
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        filled_mapper().get_all_configs();
    const std::string path = (dir_ / "placement.bin").string();
    filled_mapper().serialize(path);

    const Bytes file = read_file(path);
    const Bytes magic{'\xEA', '\x55', '\x55', 0, 0, 0, 0, 0};
    ASSERT_GE(file.size(), 48u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), magic);
    // Each block takes 9 bytes per packet. The header order (input spikes, output spikes, input
    // states, output states) differs from the order get_all_configs returns.
    EXPECT_EQ(header_field(file, 1), 9 * input_spikes.packets.size());
    EXPECT_EQ(header_field(file, 2), 9 * output_spikes.packets.size());
    EXPECT_EQ(header_field(file, 3), 9 * input_states.packets.size());
    EXPECT_EQ(header_field(file, 4), 9 * output_states.packets.size());
    EXPECT_EQ(header_field(file, 5), grid.BinSize());
    // With 2, 2, 1 and 1 packets, the blocks take 18, 18, 9 and 9 bytes, so the file is 48 + 54
    // bytes plus the image size.
    uint64_t total = 48;
    for (std::size_t field = 1; field <= 5; ++field) total += header_field(file, field);
    EXPECT_EQ(file.size(), total);
    EXPECT_EQ(input_spikes.packets.size(), 2u);
    EXPECT_EQ(output_spikes.packets.size(), 2u);
    EXPECT_EQ(input_states.packets.size(), 1u);
    EXPECT_EQ(output_states.packets.size(), 1u);

    // The reader opens and checks the file in its constructor; deserilize then fills all five
    // targets.
    MapSerializer reader(path);
    velk::tovbrd::PacketArray read_input_spikes, read_input_states, read_output_spikes,
        read_output_states;
    velk::nnhw::Structure read_grid;
    reader.deserilize(path, read_input_spikes, read_input_states, read_output_spikes,
                      read_output_states, read_grid);
    EXPECT_EQ(bytes_of(read_input_spikes), bytes_of(input_spikes));
    EXPECT_EQ(bytes_of(read_input_states), bytes_of(input_states));
    EXPECT_EQ(bytes_of(read_output_spikes), bytes_of(output_spikes));
    EXPECT_EQ(bytes_of(read_output_states), bytes_of(output_states));
    EXPECT_EQ(image_of(read_grid), image_of(grid));
}

TEST_F(MapSerializerTest, EmptyPlacementIsTheHeaderAndTheImage) {
    Mapper mapper(velk::row_t(1), velk::col_t(2), {north_port(0, 1)});
    mapper.init_cores_positioning();
    const std::string path = (dir_ / "empty.bin").string();
    mapper.serialize(path);
    const Bytes file = read_file(path);
    // An empty placement has four zero-size blocks, so the file is the header and the image alone;
    // the image size for this 1×2 grid is pinned to the sum below.
    for (std::size_t field = 1; field <= 4; ++field) EXPECT_EQ(header_field(file, field), 0u);
    EXPECT_EQ(file.size(), 48 + header_field(file, 5));
    EXPECT_EQ(header_field(file, 5), 8u + 2 * 83980 + 8 + 20 + 64);
}

TEST_F(MapSerializerTest, WritingReplacesTheFileWholeOrNotAtAll) {
    const std::string path = (dir_ / "placement.bin").string();
    // A 100000-byte file is replaced by a 51-byte one (header plus a 3-byte image), so the old
    // content is dropped rather than overwritten at the front.
    write_file(path, Bytes(100000, 'x'));
    MapSerializer(std::shared_ptr<spdlog::logger>())
        .serialize(path, {}, {}, {}, {}, Bytes{1, 2, 3});
    EXPECT_EQ(read_file(path).size(), 48u + 3);

    const std::string missing_dir = (dir_ / "missing" / "placement.bin").string();
    try {
        // Writing into a directory that does not exist fails on opening, with the path in the
        // message.
        MapSerializer(std::shared_ptr<spdlog::logger>()).serialize(missing_dir, {}, {}, {}, {}, {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file for writing Zorbi config: " + missing_dir);
    }

    // A directory in the way cannot be replaced: the write fails and leaves nothing behind.
    const fs::path blocked = dir_ / "blocked";
    fs::create_directories(blocked / "inside");
    try {
        MapSerializer(std::shared_ptr<spdlog::logger>())
            .serialize(blocked.string(), {}, {}, {}, {}, {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error when writing Zorbi config to file: " + blocked.string());
    }
    // The blocking directory survives, and the test directory still holds only two entries, so the
    // failed write left no extra file.
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 2u);  // placement.bin and blocked
}

struct CorruptionCase {
    const char* name;
    std::function<void(Bytes&)> corrupt;
};

TEST_F(MapSerializerTest, CorruptedFilesAreRefusedWithoutTouchingTheTargets) {
    const std::string good_path = (dir_ / "good.bin").string();
    filled_mapper().serialize(good_path);
    const Bytes good = read_file(good_path);
    // The image is the last block, so its offset is the file size minus its header size.
    const std::size_t image_offset = good.size() - header_field(good, 5);

    // For sizes beyond any file, field 5 becomes 2^64 − 41, so adding the 48-byte header alone
    // wraps a 64-bit total to a small value, and the file must still be refused. The huge block
    // size 9·2^58 is a multiple of 9 but far beyond the file.
    const CorruptionCase cases[] = {
        {"bad magic", [](Bytes& f) { f[0] ^= 1; }},
        {"empty file", [](Bytes& f) { f.clear(); }},
        {"short header", [](Bytes& f) { f.resize(47); }},
        {"block size not a multiple of 9",
         [](Bytes& f) {
             // Moves one byte from the image to the first block, keeping the total consistent so
             // that only the multiple-of-9 rule is broken.
             set_header_field(f, 1, header_field(f, 1) + 1);
             set_header_field(f, 5, header_field(f, 5) - 1);
         }},
        {"file shorter than the header says", [](Bytes& f) { f.pop_back(); }},
        {"file longer than the header says", [](Bytes& f) { f.push_back(0); }},
        {"header only", [](Bytes& f) { f.resize(48); }},
        {"sizes beyond any file", [](Bytes& f) { set_header_field(f, 5, ~uint64_t{0} - 40); }},
        {"huge packet block", [](Bytes& f) { set_header_field(f, 2, 9 * (uint64_t{1} << 58)); }},
        {"absurd image rows",
         [image_offset](Bytes& f) {
             // Puts the largest 32-bit int in the first four bytes of the image, the field the
             // case name calls its rows.
             const int32_t rows = 0x7FFFFFFF;
             std::memcpy(f.data() + image_offset, &rows, 4);
         }},
        {"image cut short",
         [](Bytes& f) {
             // Moves 9 bytes from the image to the last block. Every size stays a multiple of 9
             // and the total still matches, so only parsing the image can catch it.
             set_header_field(f, 5, header_field(f, 5) - 9);
             set_header_field(f, 4, header_field(f, 4) + 9);
         }},
        {"empty image",
         [image_offset](Bytes& f) {
             // A zero image size with the file cut to match, so header and length agree and only
             // the absent image is wrong.
             set_header_field(f, 5, 0);
             f.resize(image_offset);
         }},
    };
    for (const CorruptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.corrupt(file);
        const std::string path = (dir_ / "bad.bin").string();
        write_file(path, file);

        // The targets start with one packet each and 7 rows, so any partial fill before the
        // failure would show.
        velk::tovbrd::PacketArray tables[4];
        for (auto& table : tables) table.packets.resize(1);
        velk::nnhw::Structure grid;
        grid.rows = 7;
        try {
            MapSerializer reader(path);
            reader.deserilize(path, tables[0], tables[1], tables[2], tables[3], grid);
            FAIL() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string prefix =
                "Invalid file format in file: " + path + ". Can't read Zorbi config.";
            // Only the prefix is compared, since the message may carry more detail after it.
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
        }
        for (const auto& table : tables) EXPECT_EQ(table.packets.size(), 1u);
        EXPECT_EQ(grid.rows, 7);
    }
}

TEST_F(MapSerializerTest, ReaderNamesAMissingFile) {
    const std::string path = (dir_ / "none.bin").string();
    try {
        // The constructor itself throws when the file cannot be opened.
        MapSerializer reader(path);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file: " + path);
    }
}

TEST_F(MapSerializerTest, BadMagicKeepsTheExactMessage) {
    const std::string path = (dir_ / "magic.bin").string();
    // Header field 0 holds a value other than the magic, followed by 80 zero bytes. The
    // constructor refuses it with the prefix message and nothing appended.
    Bytes file(48 + 80, 0);
    set_header_field(file, 0, 5592555);
    write_file(path, file);
    try {
        MapSerializer reader(path);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Invalid file format in file: " + path + ". Can't read Zorbi config.");
    }
}

}  // namespace
}  // namespace snn
