/*
 * Checks that the core's image functions mirror each other: LoadConf with GetConf, and LoadMemory
 * with GetMemory, round-trip random records and arrays. It also pins down the packed scheduler
 * image layout, what happens with null image pointers, how the header is written back, and the
 * exact text Print produces.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include <velk/gm_core.h>

namespace velk {
namespace {

// Every byte is random except each neuron's reserved target bytes. The core keeps those at zero,
// so clearing them here lets the round trip compare whole records.
std::unique_ptr<CoreConfigurationDirectLoad> RandomRecord(std::mt19937_64& engine) {
    auto record = std::make_unique<CoreConfigurationDirectLoad>();
    auto* bytes = reinterpret_cast<uint8_t*>(record.get());
    for (std::size_t i = 0; i < sizeof(CoreConfigurationDirectLoad); ++i) {
        bytes[i] = static_cast<uint8_t>(engine());
    }
    for (auto& neuron : record->neurons) neuron.targets.reserved = {};
    return record;
}

template <typename T, std::size_t N>
std::array<T, N> RandomArray(std::mt19937_64& engine) {
    std::array<T, N> values{};
    for (T& value : values) value = static_cast<T>(engine());
    return values;
}

TEST(CoreImages, GetConfReturnsWhatLoadConfLoaded) {
    std::mt19937_64 engine(11);
    const auto record = RandomRecord(engine);
    // The scheduler image is 32 slots of 64 words, and each word holds eight 2-bit axon entries.
    const auto scheduler = RandomArray<unsigned short, 32 * 64>(engine);
    const auto states = RandomArray<short, 512>(engine);
    auto core = std::make_unique<GmCore>(nullptr);
    core->LoadConf(*record, scheduler.data(), states.data());
    EXPECT_TRUE(core->configured);

    auto back = std::make_unique<CoreConfigurationDirectLoad>();
    back->hdr.set_type(record->hdr.type());
    std::array<unsigned short, 32 * 64> scheduler_back{};
    std::array<short, 512> states_back{};
    core->GetConf(*back, scheduler_back.data(), states_back.data());
    auto expected = std::make_unique<CoreConfigurationDirectLoad>(*record);
    expected->hdr.bytes[0] &= 0x0F;  // the bits above the type are not kept
    // Byte 3 keeps its low five bits, which hold core_on and the four enables at bits 24 to 28.
    expected->hdr.bytes[3] &= 0x1F;
    EXPECT_TRUE(*back == *expected);
    EXPECT_EQ(scheduler_back, scheduler);
    EXPECT_EQ(states_back, states);
}

// Axon 8w + k of a slot sits in bits 2k and 2k+1 of that slot's word w, so 0x2 shifted by 10 in
// word 2 gives axon 21 the value 2. active_count counts a slot's nonzero entries: 1 in slot 3 and
// 8 in slot 31.
TEST(CoreImages, SchedulerImageEntriesMapToAxons) {
    std::array<unsigned short, 32 * 64> image{};
    image[64 * 3 + 2] = 0x2 << (2 * 5);  // slot 3, axon 8 * 2 + 5
    image[64 * 31 + 63] = 0xFFFF;        // slot 31, axons 504..511
    auto core = std::make_unique<GmCore>(nullptr);
    core->LoadConf(CoreConfigurationDirectLoad{}, image.data(), nullptr);
    EXPECT_EQ(core->scheduler_.Get(3, 21), 2);
    EXPECT_EQ(core->scheduler_.View(3).active_count, 1u);
    for (std::size_t axon = 504; axon < 512; ++axon) EXPECT_EQ(core->scheduler_.Get(31, axon), 3);
    EXPECT_EQ(core->scheduler_.View(31).active_count, 8u);
}

TEST(CoreImages, AllOnesSchedulerImageLoadsThreeEverywhere) {
    std::vector<unsigned short> image(32 * 64, 0xFFFF);
    auto core = std::make_unique<GmCore>(nullptr);
    core->LoadConf(CoreConfigurationDirectLoad{}, image.data(), nullptr);
    for (std::size_t slot = 0; slot < 32; ++slot) {
        for (std::size_t axon = 0; axon < 512; ++axon)
            ASSERT_EQ(core->scheduler_.Get(slot, axon), 3);
    }
}

// Loaded and activity images hold 16 words each. Neuron 32w + b is bit b of loaded word w.
// Activity words 2i and 2i+1 are the low and high halves of spike_activity[i], so bit 1 of
// activity word 3 is bit 33 of entry 1. LoadMemory keeps the tick, and GetMemory reports its false
// argument back as configured.
TEST(CoreImages, GetMemoryReturnsWhatLoadMemoryLoaded) {
    std::mt19937_64 engine(12);
    const auto record = RandomRecord(engine);
    const auto scheduler = RandomArray<unsigned short, 32 * 64>(engine);
    const auto states = RandomArray<short, 512>(engine);
    const auto extensions = RandomArray<short, 512>(engine);
    const auto loaded = RandomArray<unsigned int, 16>(engine);
    const auto activity = RandomArray<unsigned int, 16>(engine);
    auto core = std::make_unique<GmCore>(nullptr);
    core->tick_ = 9;
    core->LoadMemory(*record, false, scheduler.data(), states.data(), loaded.data(),
                     extensions.data(), activity.data());
    EXPECT_EQ(core->tick(), 9);
    EXPECT_EQ(core->neurons[32 * 3 + 7].loaded, ((loaded[3] >> 7) & 1u) != 0);
    EXPECT_EQ((core->spike_activity[1] >> 33) & 1u, (activity[3] >> 1) & 1u);

    auto back = std::make_unique<CoreConfigurationDirectLoad>();
    bool configured = true;
    std::array<unsigned short, 32 * 64> scheduler_back{};
    std::array<short, 512> states_back{};
    std::array<short, 512> extensions_back{};
    std::array<unsigned int, 16> loaded_back{};
    std::array<unsigned int, 16> activity_back{};
    core->GetMemory(*back, configured, scheduler_back.data(), states_back.data(),
                    loaded_back.data(), extensions_back.data(), activity_back.data());
    EXPECT_FALSE(configured);
    EXPECT_TRUE(back->neurons == record->neurons);
    EXPECT_EQ(scheduler_back, scheduler);
    EXPECT_EQ(states_back, states);
    EXPECT_EQ(extensions_back, extensions);
    EXPECT_EQ(loaded_back, loaded);
    EXPECT_EQ(activity_back, activity);
}

// Passing true marks the core configured. Null state, extension and loaded images zero those
// values, while null scheduler and activity images leave the existing contents alone.
TEST(CoreImages, LoadMemoryWithoutImagesZeroesStatesAndLoadedFlags) {
    std::mt19937_64 engine(13);
    const auto record = RandomRecord(engine);
    auto core = std::make_unique<GmCore>(nullptr);
    core->neurons[1].state_ = 4;
    core->neurons[1].state_extension() = 4;
    core->neurons[1].loaded = true;
    core->scheduler_.Set(2, 2, 1);
    core->spike_activity[0] = 1;
    core->LoadMemory(*record, true, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(core->neurons[1].state_, 0);
    EXPECT_EQ(core->neurons[1].state_extension(), 0);
    EXPECT_FALSE(core->neurons[1].loaded);
    EXPECT_EQ(core->scheduler_.Get(2, 2), 1) << "no image: scheduler untouched";
    EXPECT_EQ(core->spike_activity[0], 1u);
    EXPECT_TRUE(core->configured);
}

// GetConf overwrites the caller's header except the type bits. From 0xFFFFFFF3 only type 3
// survives; attempt_timeout 7 lands at bit 8 (0x700), core_on at bit 24, and the enables at bits
// 25 to 28 with north, bit 25, cleared. The result is 0x1D000703.
TEST(CoreImages, HeaderIsWrittenIntoTheCallersType) {
    auto core = std::make_unique<GmCore>(nullptr);
    core->core_on = true;
    core->north_enable = false;
    core->attempt_timeout = 7;
    auto record = std::make_unique<CoreConfigurationDirectLoad>();
    record->hdr = ConfCoreCmdHdrPacket::FromWord(0xFFFFFFF3);
    core->GetConf(*record, nullptr, nullptr);
    EXPECT_EQ(record->hdr.Word(), 0x1D000703u);
}

// A fresh core prints crc as 0xffffffff, rev_path as i for Inner, and the fix_path digits in
// inner, north, south, west, east order.
TEST(CoreStatus, FreshCorePrintsItsDefaults) {
    auto core = std::make_unique<GmCore>(nullptr);
    std::ostringstream text;
    core->Print(text);
    EXPECT_EQ(text.str(),
              " col=0 row=0 tick=0 configured=0 core_on=0 cfg_st=Cmd cfg_packet_number=0"
              " cfg_first_neuron=0 cfg_last_neuron=0 crc=0xffffffff rev_path=i"
              " fix_path(inswe)=00000");
    // Print switches the stream to hexadecimal for crc and leaves it that way, so 255 printed
    // afterwards appears as ff.
    text << 255;
    EXPECT_TRUE(text.str().ends_with("ff")) << "left in hexadecimal";
}

// fix_path {1,0,1,0,1} prints as 10101, West prints as w, and crc is padded to eight hex digits.
TEST(CoreStatus, PrintsPositionStateAndTree) {
    auto core = std::make_unique<GmCore>(nullptr);
    core->col = 3;
    core->row = 12;
    core->tick_ = 17;
    core->configured = true;
    core->cfg_st = GmCore::CfgSt::ConfNeuron;
    core->cfg_packet_number = 20;
    core->cfg_first_neuron = 2;
    core->cfg_last_neuron = 300;
    core->crc = 0xA;
    core->rev_path = GmCore::Side::West;
    core->fix_path = {true, false, true, false, true};
    std::ostringstream text;
    core->Print(text);
    EXPECT_EQ(text.str(),
              " col=3 row=12 tick=17 configured=1 core_on=0 cfg_st=ConfNeuron"
              " cfg_packet_number=20 cfg_first_neuron=2 cfg_last_neuron=300 crc=0x0000000a"
              " rev_path=w fix_path(inswe)=10101");
}

// Enum values outside the named range come back as Unknown.
TEST(CoreStatus, NamesOfSidesAndStates) {
    EXPECT_STREQ(GmCore::Side2Name(GmCore::Side::East), "East");
    EXPECT_STREQ(GmCore::Side2Name(static_cast<GmCore::Side>(9)), "Unknown");
    EXPECT_STREQ(GmCore::CfgSt2Name(GmCore::CfgSt::ReadMon), "ReadMon");
    EXPECT_STREQ(GmCore::CfgSt2Name(static_cast<GmCore::CfgSt>(5)), "Unknown");
}

}  // namespace
}  // namespace velk
