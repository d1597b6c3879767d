/*
 * Checks the board Description: its defaults per module type, writing and reading it as JSON, the
 * error text a failed read collects, and how modules and chips are laid out into a flat core grid
 * and an nnhw Structure. The DescriptionFile fixture gives each test its own temporary directory
 * and file path, removes them afterwards, and offers helpers to read and rewrite the JSON tree so
 * that a test can damage a single key. Board builds modules with 20 ports and runs Init for the
 * given types. EmptyBoard gives the same shape unfilled, which is what a reader receives. Read
 * failures are caught as quorl::ExcError and turned into a code plus message.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/nnhw/structure.h>
#include <velk/tovbrd/description.h>

namespace velk::tovbrd {
namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;
using nnhw::Core;
using nnhw::Velk;
using Type = nnhw::Velk::Type;

class DescriptionFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, so each test writes its own board.json.
        dir_ = fs::path(::testing::TempDir()) /
               ("velk_description_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir_);
        path_ = (dir_ / "board.json").string();
    }
    // Removes the directory with everything written into it, including the Python script one test
    // leaves there.
    void TearDown() override { fs::remove_all(dir_); }

    ptree ReadTree() const {
        ptree root;
        boost::property_tree::read_json(path_, root);
        return root;
    }
    void WriteTree(const ptree& root) const { boost::property_tree::write_json(path_, root); }

    fs::path dir_;
    std::string path_;
};

// A description of `count` modules with 20 ports each, defaults set for `types`.
Description Board(std::size_t count, std::initializer_list<Type> types) {
    Description description;
    description.modules.resize(count);
    for (Velk& module : description.modules) module.ports.resize(20);
    // Init takes one type per leading module; modules past the end of the list stay Type::None, as
    // the defaults test shows.
    description.Init(types);
    return description;
}

// The same shape with nothing read yet, as a reader would be given it.
Description EmptyBoard(std::size_t count) {
    Description description;
    description.modules.resize(count);
    for (Velk& module : description.modules) module.ports.resize(20);
    return description;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Searches again one character past each hit, so overlapping occurrences are counted too.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Returns 0 when the read succeeds. Otherwise it returns the ExcError's code and stores its text
// in *message.
int ReadErrorCode(Description& description, const std::string& path, std::string* message) {
    try {
        description.ReadDescriptionFromFile(path.c_str(), false);
    } catch (const quorl::ExcError& e) {
        *message = e.what();
        return e.code();
    }
    return 0;
}

TEST(DescriptionDefaults, KnownTypesAndVoltages) {
    const Description description = Board(3, {Type::Board212, Type::Board311});
    EXPECT_EQ(description.fpga_profile.presence_port_mask(), 0xCDu);
    EXPECT_EQ(description.modules[0].type, Type::Board212);
    EXPECT_EQ(description.modules[1].type, Type::Board311);
    EXPECT_EQ(description.modules[2].type, Type::None);
    for (const Velk& module : description.modules) {
        EXPECT_EQ(module.vcci, 0.9f);
        EXPECT_EQ(module.vcco, 1.2f);
        EXPECT_EQ(module.vccaux, 1.8f);
    }
    for (const auto& port : description.modules[1].ports) EXPECT_EQ(port.type, 2);
    // A type value outside the known ones leaves the module as None.
    EXPECT_EQ(Board(1, {static_cast<Type>(200)}).modules[0].type, Type::None);
    EXPECT_EQ(Board(1, {Type::Board312}).modules[0].ports[5].type, 4);
    EXPECT_EQ(Board(1, {Type::Board313}).modules[0].ports[5].type, 3);
    EXPECT_EQ(Board(1, {Type::Board314}).modules[0].ports[5].type, 5);
}

TEST(DescriptionDefaults, Board212HasEightChipsAndTwentyPorts) {
    const Velk module = Board(1, {Type::Board212}).modules[0];
    const struct {
        std::size_t port;
        uint8_t type;
        uint16_t first;
    } cases[] = {{0, 1, 0},  {3, 1, 12},  {7, 1, 28},  {8, 1, 0}, {9, 0, 36},
                 {10, 1, 0}, {17, 1, 28}, {18, 0, 32}, {19, 1, 0}};
    // Every listed port has terminator value 80. All ports except 9 and 18 span four lines
    // starting at their first index; the span of those two ports is not checked.
    for (const auto& c : cases) {
        EXPECT_EQ(module.ports[c.port].type, c.type) << c.port;
        EXPECT_EQ(module.ports[c.port].terminator_value, 80) << c.port;
        if (c.port != 9 && c.port != 18) {
            EXPECT_EQ(module.ports[c.port].first, c.first) << c.port;
            EXPECT_EQ(module.ports[c.port].last, c.first + 3) << c.port;
        }
    }
    ASSERT_EQ(module.chips.size(), 8u);
    EXPECT_EQ(module.rows, 1);
    EXPECT_EQ(module.cols, 8);
    EXPECT_EQ(module.chips[7].cores.size(), 16u);
    EXPECT_EQ(module.chips[7].cores[15].Word(), 15u);
}

TEST_F(DescriptionFile, DefaultBoardWrittenAndReadBackEqual) {
    Description written = Board(2, {Type::Board212, Type::Board313});
    written.cyfx_profile = {1, 2, 3, 4};
    written.fpga_profile.set_major(5);
    written.fpga_profile.set_minor(6);
    written.fpga_profile.set_build(0xABC);
    written.fpga_profile.set_magic({'V', 'E', 'L', 'K'});
    written.vcco = 3.3f;
    std::strcpy(written.modules[0].msg.data(), "hello board");
    written.WriteDescriptionToFile(path_.c_str());

    Description read = EmptyBoard(2);
    read.ReadDescriptionFromFile(path_.c_str(), false);
    // Reading into an unfilled description with the same module count must rebuild everything,
    // including profiles, voltages, magic and the module message.
    EXPECT_TRUE(read == written);
}

TEST_F(DescriptionFile, FloatsAreNineDigitsAndEveryLeafIsAString) {
    Board(1, {Type::Board212}).WriteDescriptionToFile(path_.c_str());
    const ptree root = ReadTree();
    // Floats are written with nine significant digits, so 1.2f appears as "1.20000005" and reads
    // back to the same float.
    EXPECT_EQ(root.get<std::string>("velk.0.vcco"), "1.20000005");
    EXPECT_EQ(root.get<std::string>("velk.0.vcci"), "0.899999976");
    // Chips are keyed "(row,col)" under a module, and the script below shows cores keyed
    // "[row,col]" under their chip.
    EXPECT_EQ(root.get_child("velk.0.chips").begin()->first, "(0,0)");
    const std::string script = (dir_ / "leaves.py").string();
    // The script walks every JSON value and exits nonzero unless each leaf is a string, and it
    // also checks one core's is_used flag. It runs through /usr/bin/python3, and its exit status
    // decides the test.
    std::ofstream(script) << R"py(import json, sys
def leaves(value):
    if isinstance(value, dict):
        for child in value.values():
            yield from leaves(child)
    else:
        yield value
tree = json.load(open(sys.argv[1]))
assert tree["velk"]["0"]["chips"]["(0,3)"]["[2,1]"]["is_used"] == "1"
sys.exit(0 if all(isinstance(v, str) for v in leaves(tree)) else 1)
)py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(DescriptionFile, NoModulesWritesAnEmptyVelkEntry) {
    Description empty;
    empty.cyfx_profile.micro = 9;
    empty.WriteDescriptionToFile(path_.c_str());
    Description read;
    read.ReadDescriptionFromFile(path_.c_str(), false);
    EXPECT_EQ(read.cyfx_profile.micro, 9);
    EXPECT_TRUE(read.modules.empty());
}

// A failed read reports every failure at once and changes nothing.
TEST_F(DescriptionFile, MissingKeyFailsWithCollectedTextAndChangesNothing) {
    Board(1, {Type::Board212}).WriteDescriptionToFile(path_.c_str());
    ptree root = ReadTree();
    root.put("tovbrd_cyfx.major", "7");
    root.get_child("tovbrd_cyfx").erase("micro");
    WriteTree(root);

    Description read = EmptyBoard(1);
    const Description before = read;
    std::string message;
    // Only micro is missing, since major changed to a valid "7", so exactly one get_value failure
    // is reported. The message starts with the "---- " separator and the section name.
    EXPECT_EQ(ReadErrorCode(read, path_, &message), -2);
    EXPECT_EQ(message.rfind("\n---- \ntovbrd_cyfx:\n", 0), 0u) << message;
    EXPECT_EQ(Occurrences(message, "get_value failed: "), 1u);
    // The description still equals its earlier copy, so a failed read leaves no partly read values
    // behind.
    EXPECT_TRUE(read == before);

    testing::internal::CaptureStdout();
    // With the second argument true, the same collected text is also printed to stdout under a
    // heading before the throw.
    EXPECT_THROW(read.ReadDescriptionFromFile(path_.c_str(), true), quorl::ExcError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nReadDescriptionFromFile failed! Errors:\n" + message);
}

TEST_F(DescriptionFile, ErrorsNameTheirSections) {
    Board(1, {Type::Board212}).WriteDescriptionToFile(path_.c_str());
    const ptree good = ReadTree();
    // Each case changes one key of a good tree and lists texts the message must contain. The path
    // to the failing key is written as the section, module index, port index, chip (row,col) and
    // core [row,col], each on its own line.
    const struct {
        const char* name;
        std::function<void(ptree&)> change;
        std::vector<const char*> texts;
    } cases[] = {
        {"bad fpga number",
         [](ptree& t) { t.put("tovbrd_fpga.build", "x"); },
         {"\n---- \ntovbrd_fpga:\nget_value failed: "}},
        {"missing vcco",
         [](ptree& t) { t.get_child("tovbrd_fpga").erase("vcco"); },
         {"tovbrd_fpga:\nget_value failed: "}},
        {"bad port",
         [](ptree& t) { t.put("velk.0.ports.3.first", "-"); },
         {"\n---- \nvelk[0]:\nport[3]:\nget_value failed: "}},
        {"bad core",
         [](ptree& t) { t.put("velk.0.chips.(0,2).[1,1].type", "?"); },
         {"velk[0]:\nchip (0,2)\ncore [1,1]\nget_value failed: "}},
        {"missing module key",
         [](ptree& t) { t.get_child("velk.0").erase("vcci"); },
         {"velk[0]:\nget_value failed: "}},
        {"huge chip grid",
         [](ptree& t) { t.put("velk.0.rows", "2000000000"); },
         {"velk[0]:\n", "does not fit"}},
        {"huge core grid",
         [](ptree& t) { t.put("velk.0.chips.(0,1).rows", "65536"); },
         {"chip (0,1)\n", "does not fit"}},
        {"negative chip grid",
         [](ptree& t) { t.put("velk.0.chips.(0,1).cols", "-1"); },
         {"chip (0,1)\n", "does not fit"}},
        {"chip of many rows and no columns",
         [](ptree& t) {
             // A zero column count does not hide a large row count: 4000 x 0 is still checked
             // against the 256 x 256 core limit.
             t.put("velk.0.chips.(0,1).rows", "4000");
             t.put("velk.0.chips.(0,1).cols", "0");
         },
         {"chip (0,1)\n", "chip of 4000 x 0 cores is over the limit of 256 x 256"}},
        {"chip grid of many rows and no columns",
         [](ptree& t) {
             // The chip-grid check likewise reports 2000000000 x 0 chips as over the limit.
             t.put("velk.0.rows", "2000000000");
             t.put("velk.0.cols", "0");
         },
         {"velk[0]:\nget_value failed: chip grid of 2000000000 x 0 chips is over the limit"}},
        {"module wider than the limit",
         [](ptree& t) {
             // Chips (0,0) and (0,1) become 200 columns wide while the other six keep 4, giving 2
             // * 200 + 6 * 4 = 424 columns. The untouched chips keep 4 rows, so the module is 4 x
             // 424 cores.
             for (const char* chip : {"(0,0)", "(0,1)"}) {
                 t.put(std::string("velk.0.chips.") + chip + ".rows", "0");
                 t.put(std::string("velk.0.chips.") + chip + ".cols", "200");
             }
         },
         {"velk[0]:\nget_value failed: module of 4 x 424 cores is over the limit of 256 x 256"}},
        {"no velk", [](ptree& t) { t.erase("velk"); }, {"\n---- \nfile: "}},
    };
    // Every case, including one with the whole velk entry removed (reported under the file
    // section), fails with code -2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ptree root = good;
        c.change(root);
        WriteTree(root);
        Description read = EmptyBoard(1);
        std::string message;
        EXPECT_EQ(ReadErrorCode(read, path_, &message), -2);
        for (const char* text : c.texts)
            EXPECT_NE(message.find(text), std::string::npos) << message;
    }

    // Text that is not JSON fails under the file section, and a path to a missing file gives the
    // same -2 code.
    std::ofstream(path_) << "{ not json";
    Description read = EmptyBoard(1);
    std::string message;
    EXPECT_EQ(ReadErrorCode(read, path_, &message), -2);
    EXPECT_EQ(message.rfind("\n---- \nfile: ", 0), 0u);
    EXPECT_EQ(ReadErrorCode(read, (dir_ / "missing.json").string(), &message), -2);
}

TEST_F(DescriptionFile, MagicOfOtherLengthAndLongMessages) {
    Description written = Board(1, {Type::Board212});
    written.fpga_profile.set_magic({'A', 'B', 'C', 'D'});
    written.WriteDescriptionToFile(path_.c_str());
    ptree root = ReadTree();
    // A five-character magic leaves the previously held magic untouched, while a 300-character
    // message is cut to 127 characters.
    root.put("tovbrd_fpga.magic", "WXYZQ");
    root.put("velk.0.msg", std::string(300, 'm'));
    WriteTree(root);
    Description read = EmptyBoard(1);
    read.fpga_profile.set_magic({'o', 'l', 'd', '!'});
    read.ReadDescriptionFromFile(path_.c_str(), false);
    EXPECT_EQ(read.fpga_profile.magic(), (std::array<char, 4>{'o', 'l', 'd', '!'}));
    EXPECT_EQ(std::string(read.modules[0].msg.data()), std::string(127, 'm'));
}

TEST(FlatVelk, ChipsOfDifferentSizesShareTheTallestRow) {
    Velk module;
    module.rows = 1;
    module.cols = 2;
    module.chips.resize(2);
    // Chip 0 is 4 x 4 and chip 1 is 2 x 2. Side by side, the flat grid is as tall as the taller
    // chip, 4 rows, and 4 + 2 = 6 columns wide.
    module.chips[0] = {std::vector<nnhw::VelkCore>(16, nnhw::VelkCore::FromWord(0xF)), 4, 4};
    module.chips[1] = {std::vector<nnhw::VelkCore>(4, nnhw::VelkCore::FromWord(0xF)), 2, 2};
    nnhw::FlatVelk flat;
    flat = module;
    ASSERT_EQ(flat.rows, 4);
    ASSERT_EQ(flat.cols, 6);
    const auto at = [&](int r, int c) { return flat.cores[r * 6 + c]; };
    EXPECT_EQ(at(0, 0).type, Core::Type::Zorby);
    EXPECT_EQ(at(0, 0).LinkType(PortSide::North), 2u);
    EXPECT_EQ(at(0, 0).LinkType(PortSide::East), 2u);
    EXPECT_EQ(at(1, 1).LinkType(PortSide::North), 1u);
    EXPECT_EQ(at(3, 3).LinkType(PortSide::West), 2u);
    EXPECT_EQ(at(1, 4).LinkType(PortSide::South), 2u);
    EXPECT_EQ(at(1, 5).LinkType(PortSide::West), 2u);
    EXPECT_EQ(at(1, 4).bits & Core::kFlagBits, Core::kFlagBits);
    // The cells below the shorter chip, rows 2-3 of columns 4-5, are filled with default Dummy
    // records.
    for (int r = 2; r < 4; ++r) {
        for (int c = 4; c < 6; ++c) {
            EXPECT_EQ(at(r, c).type, Core::Type::Dummy);
            EXPECT_EQ(at(r, c).bits, Core::kDefaultBits);
        }
    }
}

// Captures what Init prints to stdout, which is one "InitNnhwStructure" step number per line, so
// tests can see which steps ran.
std::string InitOutput(nnhw::Structure& structure, const Description& description) {
    testing::internal::CaptureStdout();
    structure.Init(description);
    return testing::internal::GetCapturedStdout();
}

TEST(StructureFromDescription, NoModuleToPlaceEmptiesTheStructure) {
    nnhw::Structure structure;
    structure.rows = 1;
    structure.cols = 1;
    structure.cores.resize(1);
    structure.InitCore(row_t(0), col_t(0), Core::Type::Zorby);
    structure.ports.resize(2);
    structure.board_port_slots[0] = 1;
    // Both lists stop after step 5 and empty the structure, clearing the cores, rows, ports and
    // port slot that were set beforehand.
    for (const auto& types : {std::vector<Type>{Type::None, Type::Board212},
                              std::vector<Type>{Type::Board312, Type::Board311}}) {
        Description description;
        description.modules.resize(types.size());
        for (std::size_t i = 0; i < types.size(); ++i) description.modules[i].type = types[i];
        EXPECT_EQ(InitOutput(structure, description),
                  "InitNnhwStructure 3\nInitNnhwStructure 4\nInitNnhwStructure 5\n");
        EXPECT_TRUE(structure.cores.empty());
        EXPECT_EQ(structure.rows, 0);
        EXPECT_TRUE(structure.ports.empty());
        EXPECT_EQ(structure.board_port_slots[0], -1);
    }
}

TEST(StructureFromDescription, OneBoardModule) {
    const Description description = Board(1, {Type::Board212});
    nnhw::Structure structure;
    EXPECT_EQ(InitOutput(structure, description),
              "InitNnhwStructure 3\nInitNnhwStructure 4\nInitNnhwStructure 6\n"
              "InitNnhwStructure 7\nInitNnhwStructure 8\n");
    // Eight chips of 16 cores each fill 32 columns, so each chip is 32 / 8 = 4 columns by 16 / 4 =
    // 4 rows.
    ASSERT_EQ(structure.rows, 4);
    ASSERT_EQ(structure.cols, 32);
    // Board ports 0-7 make 8 entries; the five present ones (0, 2, 3, 6, 7) come first.
    ASSERT_EQ(structure.ports.size(), 8u);
    const int32_t firsts[] = {0, 8, 12, 24, 28};
    for (std::size_t v = 0; v < 5; ++v) {
        EXPECT_EQ(structure.ports[v].first, firsts[v]);
        EXPECT_EQ(structure.ports[v].last, firsts[v] + 3);
        EXPECT_EQ(structure.board_port_slots[v], static_cast<int64_t>(v));
    }
    // Slots past the five present ports hold -1, and the matching port entries stay default.
    EXPECT_EQ(structure.board_port_slots[5], -1);
    EXPECT_EQ(structure.ports[5], nnhw::Port{});

    const auto bits = [&](int r, int c) { return structure.cores[r * 32 + c]->bits; };
    const uint32_t north = Core::SideOpenBit(PortSide::North);
    const uint32_t south = Core::SideOpenBit(PortSide::South);
    const uint32_t west = Core::SideOpenBit(PortSide::West);
    const uint32_t east = Core::SideOpenBit(PortSide::East);
    // The open-side bits depend on position. Core (0,4) sits under absent board port 1 and lacks
    // north, while (0,9) lies within port 2's columns 8-11 and has it.
    EXPECT_EQ(bits(0, 0) & (north | south | west | east), north | south | west);
    EXPECT_EQ(bits(0, 4) & north, 0u) << "port 1 is not present";
    EXPECT_EQ(bits(0, 9) & north, north);
    EXPECT_EQ(bits(3, 31) & (north | south | west | east), north | east);
    EXPECT_EQ(bits(2, 5) & (north | south | west | east), north | south | west | east);
    EXPECT_NE(nnhw::CoreMatrix::AsZorby(structure.cores[0]), nullptr);
}

TEST(StructureFromDescription, StackedModulesOpenTheirFacingSides) {
    const Description description = Board(3, {Type::Board212, Type::Board212, Type::Board311});
    nnhw::Structure structure;
    InitOutput(structure, description);
    ASSERT_EQ(structure.rows, 8);
    const uint32_t north = Core::SideOpenBit(PortSide::North);
    const uint32_t south = Core::SideOpenBit(PortSide::South);
    // Rows 3 and 4 are the facing edges of the two Board212 modules, so column 10 is open south
    // above and north below. Row 7, the bottom row, is not open south.
    EXPECT_EQ(structure.cores[3 * 32 + 10]->bits & south, south);
    EXPECT_EQ(structure.cores[4 * 32 + 10]->bits & north, north);
    EXPECT_EQ(structure.cores[7 * 32 + 10]->bits & south, 0u);
}

TEST(StructureFromDescription, FacingPortsOfDifferentWidthsAreRefused) {
    Description description = Board(2, {Type::Board212, Type::Board212});
    // Port 17 starts at 28, so ending it at 35 makes it 8 lines wide, which no longer matches
    // module 1's port 0 of 4 lines; Init throws code -38.
    description.modules[0].ports[17].last = 35;
    nnhw::Structure structure;
    testing::internal::CaptureStdout();
    try {
        structure.Init(description);
        ADD_FAILURE() << "accepted";
    } catch (const quorl::ExcError& e) {
        EXPECT_EQ(e.code(), -38);
        EXPECT_STREQ(e.what(),
                     "Tovbrd module #0 port #17 width 8 but Tovbrd module #1 port #0 width 4");
    }
    // Ends the stdout capture whether or not Init threw.
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace velk::tovbrd
