/*
 * Drives a core through its configuration protocol one packet at a time and checks what it stores
 * and what it answers. A path packet first makes the core the end of a configuration tree, with
 * rev_path naming the side that answers go back through. Data packets then carry a command word,
 * its data words and a check word, while cfg_st and cfg_packet_number track the position in that
 * sequence. Further tests cover how path, reset, multicast and remove packets build and tear down
 * the tree in fix_path, the per-neuron target words, and direct loading through LoadConf.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <velk/gm_core.h>

#include "support/recording_sink.h"

namespace velk {
namespace {

using Side = GmCore::Side;

// Check words computed independently with Python's zlib: ~zlib.crc32(data) & 0xFFFFFFFF over
// the little-endian data words below.
constexpr uint32_t kCoreCheckWord = 0x0f4de37f;
// kCoreCheckWord matches the 2560 CoreDataWord values that SendCoreConfiguration sends, and
// kNeuronCheckWord matches the 36 NeuronDataWord values; any other check word must leave the
// configuration unaccepted.
constexpr uint32_t kNeuronCheckWord = 0xa5093486;
// Deterministic filler word for index n, so every stored word can be recomputed and compared after
// loading; the unsigned arithmetic wraps modulo 2^32.
uint32_t CoreDataWord(uint32_t n) {
    return n * 2654435761u + 12345u;
}
uint32_t NeuronDataWord(uint32_t n) {
    return n * 40503u + 7u;
}

// With core_on true this packs to 3 | 0x123400 | 0x1000000 | 0x1E000000 = 0x1F123403.
constexpr uint32_t CommandConfCore(bool core_on) {
    // type 3, attempt_timeout 0x1234, core_on, all four enables
    return 3u | 0x1234u << 8 | uint32_t{core_on} << 24 | 0xFu << 25;
}
// Command 2, with the first neuron from bit 8 and the last from bit 17, which leaves nine bits for
// each index 0 to 511; first 20 and last 22 give 0x2C1402.
constexpr uint32_t CommandConfNeuron(uint32_t first, uint32_t last) {
    return 2u | first << 8 | last << 17;
}

SmdPacketInfo Packet(const PacketWord& word) {
    return {word, SmdPacketInfo::Type::Normal};
}

// Every command, data and check word of the protocol travels in one configuration data packet.
SmdPacketInfo DataPacket(uint32_t data) {
    Chip2ChipCfgData packet;
    packet.set_data(data);
    return Packet(packet);
}

// A core reached from its north side through a configuration path that ends at it; answers
// come back to the sink on its north link.
class ConfiguredThroughPath : public ::testing::Test {
protected:
    // A path with dx and dy both zero arrives from the north, so this core becomes the
    // destination: fix_path[0] is set, rev_path is North, and the core sends its configured flag
    // back at once. The link is attached first so that this answer is recorded in north.
    void SetUp() override {
        core = std::make_unique<GmCore>(nullptr);
        core->north_link = &north;
        SmdPacketInfo path = Packet(Chip2ChipCfgPath{});
        core->PostPacket(&path, Side::North);
    }
    // Posted from the north, the rev_path side, so the core processes the word instead of passing
    // it back as an answer.
    void Send(uint32_t data) {
        SmdPacketInfo info = DataPacket(data);
        core->PostPacket(&info, Side::North);
    }
    // Keeps only data answers, in arrival order, and skips configured-flag packets and any other
    // types sent north.
    std::vector<uint32_t> AnsweredData() const {
        std::vector<uint32_t> words;
        for (const SmdPacketInfo& info : north.packets) {
            if (info.packet.GetType() == Chip2ChipPacket::Type::CfgData) {
                words.push_back(Chip2ChipCfgData(info.packet).data());
            }
        }
        return words;
    }
    // `configured` bit of the last configured-flag answer.
    uint32_t LastConfiguredFlag() const {
        // Searches backwards so that the answer to the latest read-flag command wins.
        for (auto it = north.packets.rbegin(); it != north.packets.rend(); ++it) {
            if (it->packet.GetType() == Chip2ChipPacket::Type::CfgCcf) {
                return Chip2ChipCfgCoreConfiguredFlag(it->packet).configured();
            }
        }
        ADD_FAILURE() << "no configured flag answered";
        // Neither 0 nor 1, so the caller's comparison fails as well.
        return 2;
    }
    // One complete core configuration: the command, then 2560 data words (512 axon resend words
    // plus four target words for each of 512 neurons), then the check word.
    void SendCoreConfiguration(uint32_t check_word) {
        Send(CommandConfCore(true));
        for (uint32_t n = 0; n < 2560; ++n) Send(CoreDataWord(n));
        Send(check_word);
    }
    // Neuron configuration for the range first..last: the command, 36 configuration words applied
    // to every neuron in the range, then the check word.
    void SendNeuronConfiguration(uint32_t first, uint32_t last, uint32_t check_word) {
        Send(CommandConfNeuron(first, last));
        for (uint32_t n = 0; n < 36; ++n) Send(NeuronDataWord(n));
        Send(check_word);
    }

    std::unique_ptr<GmCore> core;
    testing::RecordingSink north;
};

// Right after SetUp, the configured-flag answer is the only packet sent out, and nothing is
// configured yet.
TEST_F(ConfiguredThroughPath, PathEndAnswersWithItsConfiguredFlag) {
    EXPECT_TRUE(core->fix_path[0]);
    EXPECT_EQ(core->rev_path, Side::North);
    ASSERT_EQ(north.packets.size(), 1u);
    const Chip2ChipCfgCoreConfiguredFlag answer(north.packets[0].packet);
    EXPECT_EQ(north.packets[0].packet.GetType(), Chip2ChipPacket::Type::CfgCcf);
    EXPECT_EQ(answer.configured(), 0u);
    EXPECT_EQ(answer.dy(), 1) << "moved one step north on its way back";
}

// Words 0..511 fill axon_resend in order; neuron n then takes words 512 + 4n to 515 + 4n, so
// neuron 10 gets words 552 to 555.
TEST_F(ConfiguredThroughPath, FullCoreConfigurationWithMatchingCheckWordConfigures) {
    SendCoreConfiguration(kCoreCheckWord);
    EXPECT_TRUE(core->configured);
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd);
    EXPECT_EQ(core->crc, 0u);
    EXPECT_TRUE(core->core_on);
    EXPECT_EQ(core->attempt_timeout, 0x1234);
    EXPECT_EQ(core->axon_resend[0].Word(), CoreDataWord(0));
    EXPECT_EQ(core->axon_resend[511].Word(), CoreDataWord(511));
    // Neuron n gets words 512 + 4n .. 515 + 4n as its four target words.
    const NeuronTargets& targets = core->neurons[10].targets_;
    EXPECT_EQ(targets.ath_spike_target.Word(), CoreDataWord(512 + 40));
    EXPECT_EQ(targets.bth_spike_target.Word(), CoreDataWord(513 + 40));
    // The third target word is split: its low 16 bits become flags and its high 16 bits the
    // neuron-state target. The fourth word never reaches reserved, which stays zero.
    EXPECT_EQ(targets.flags.Word(), CoreDataWord(514 + 40) & 0xFFFF);
    EXPECT_EQ(targets.neuron_state_target.Word(), CoreDataWord(514 + 40) >> 16);
    EXPECT_EQ(targets.reserved, (std::array<uint8_t, 4>{}));
}

// Three wrong check words: one flipped bit, all zeros and all ones. configured is set beforehand
// so that a rejection has to clear it, and the data words stay stored even though the check
// failed.
TEST_F(ConfiguredThroughPath, WrongCheckWordLeavesTheCoreUnconfigured) {
    for (uint32_t check_word : {kCoreCheckWord ^ 1u, 0u, 0xFFFFFFFFu}) {
        core->configured = true;
        SendCoreConfiguration(check_word);
        EXPECT_FALSE(core->configured) << check_word;
        EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd);
        EXPECT_EQ(core->axon_resend[3].Word(), CoreDataWord(3)) << "data stays written";
    }
}

// Command 1 asks for the configured flag. It reads 1 only after the core configuration passed and
// all 512 neurons are loaded; a failed neuron check for neuron 7 unloads just that neuron, and the
// flag drops back to 0.
TEST_F(ConfiguredThroughPath, ConfiguredFlagNeedsCoreAndEveryNeuronLoaded) {
    SendCoreConfiguration(kCoreCheckWord);
    Send(1);
    EXPECT_EQ(LastConfiguredFlag(), 0u);
    SendNeuronConfiguration(0, 511, kNeuronCheckWord);
    for (const GmCore::GmNeuron& neuron : core->neurons) ASSERT_TRUE(neuron.loaded);
    Send(1);
    EXPECT_EQ(LastConfiguredFlag(), 1u);
    SendNeuronConfiguration(7, 7, kNeuronCheckWord + 1);
    EXPECT_FALSE(core->neurons[7].loaded);
    Send(1);
    EXPECT_EQ(LastConfiguredFlag(), 0u);
}

// The 36 words are stored as 144 little-endian bytes in cfg_, word n at bytes 4n..4n+3, and copied
// into each of neurons 20, 21 and 22; neighbours 19 and 23 stay untouched.
TEST_F(ConfiguredThroughPath, NeuronConfigurationWritesTheSameWordsIntoTheWholeRange) {
    SendNeuronConfiguration(20, 22, kNeuronCheckWord);
    for (std::size_t i : {20u, 21u, 22u}) {
        EXPECT_TRUE(core->neurons[i].loaded);
        for (uint32_t n = 0; n < 36; ++n) {
            uint32_t word = 0;
            for (int b = 0; b < 4; ++b)
                word |= uint32_t{core->neurons[i].cfg_.bytes[4 * n + b]} << (8 * b);
            ASSERT_EQ(word, NeuronDataWord(n));
        }
    }
    EXPECT_FALSE(core->neurons[19].loaded);
    EXPECT_FALSE(core->neurons[23].loaded);
    EXPECT_EQ(core->neurons[23].cfg_, NeuronConfiguration{});
}

// With first 5 above last 4, no neuron matches, yet the core still consumes the data and check
// words, with cfg_packet_number at 37. It stays in ConfNeuron instead of returning to Cmd until a
// remove-path packet arrives.
TEST_F(ConfiguredThroughPath, EmptyNeuronRangeConfiguresNothingAndStaysInConfNeuron) {
    SendNeuronConfiguration(5, 4, kNeuronCheckWord);
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::ConfNeuron);
    EXPECT_EQ(core->cfg_packet_number, 37u);
    EXPECT_FALSE(core->neurons[4].loaded);
    EXPECT_FALSE(core->neurons[5].loaded);
    SmdPacketInfo remove = Packet(Chip2ChipRemPath{});
    core->PostPacket(&remove, Side::North);
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd);
}

// Command 4 answers with 17 data words: a status word, then 16 words of loaded bits at 32 neurons
// per word. Neuron 0 sets bit 0 of the first word (1), and neuron 33 sets bit 1 of the second word
// (2).
TEST_F(ConfiguredThroughPath, ReadStateAnswersOnConfiguredAndLoadedFlags) {
    core->core_on = true;
    core->configured = true;
    core->neurons[0].loaded = true;
    core->neurons[33].loaded = true;
    Send(4);
    std::vector<uint32_t> expected{0x36, 1, 2};
    expected.resize(17, 0);
    EXPECT_EQ(AnsweredData(), expected);
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd);
}

// Command 5 answers with 17 data words: a leading word, then each 64-bit activity entry as its low
// half followed by its high half. Entry 0 gives 3 and 5, and the top bit of entry 7 lands in the
// last word as 0x80000000.
TEST_F(ConfiguredThroughPath, ReadMonAnswersWithTheActivityBits) {
    core->spike_activity[0] = 0x0000000500000003;
    core->spike_activity[7] = uint64_t{1} << 63;
    Send(5);
    std::vector<uint32_t> expected(17, 0);
    expected[0] = 7;
    expected[1] = 3;
    expected[2] = 5;
    expected[16] = 0x80000000;
    EXPECT_EQ(AnsweredData(), expected);
}

TEST_F(ConfiguredThroughPath, ResetCommandClearsNeuronsAndScheduler) {
    core->neurons[3].state_ = 9;
    core->neurons[3].loaded = true;
    core->scheduler_.Set(4, 4, 1);
    // Command 0.
    Send(0);
    EXPECT_EQ(core->neurons[3].state_, 0);
    EXPECT_FALSE(core->neurons[3].loaded);
    EXPECT_EQ(core->scheduler_.Get(4, 4), 0);
    EXPECT_TRUE(core->fix_path[0]) << "the tree survives a reset";
}

TEST_F(ConfiguredThroughPath, UnknownCommandsAreIgnored) {
    // Commands 6 to 15 neither change cfg_st nor send data.
    for (uint32_t command = 6; command < 16; ++command) Send(command);
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd);
    EXPECT_TRUE(AnsweredData().empty());
}

// fix_path index 0 is the core itself and index 4 is east, following the inner, north, south,
// west, east order that Print uses. Data from a tree side other than rev_path is an answer and
// goes back through rev_path unprocessed. Data from rev_path is processed and is also passed on
// along the tree.
TEST(ConfigurationTree, DataFromAPathSideGoesBackThroughRevPath) {
    auto core = std::make_unique<GmCore>(nullptr);
    testing::RecordingSink north, east;
    core->north_link = &north;
    core->east_link = &east;
    core->fix_path = {true, false, false, false, true};  // destination, passing east
    core->rev_path = Side::North;
    SmdPacketInfo answer = DataPacket(0xABCD);
    core->PostPacket(&answer, Side::East);
    ASSERT_EQ(north.packets.size(), 1u);
    EXPECT_EQ(Chip2ChipCfgData(north.packets[0].packet).data(), 0xABCDu);
    EXPECT_TRUE(east.packets.empty());
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd) << "an answer is not processed";

    SmdPacketInfo command = DataPacket(CommandConfNeuron(1, 2));
    core->PostPacket(&command, Side::North);
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::ConfNeuron);
    ASSERT_EQ(east.packets.size(), 1u) << "passed on along the tree";
}

// With ignore_port_enables off, the disabled east port is not used. A path with dx 2 and dy 3
// arriving from the west leaves south with dy reduced to 2, marks south in fix_path and makes west
// the rev_path. A reset path with the same offsets unmarks south, sets rev_path to Inner and still
// travels south.
TEST(ConfigurationTree, PathStepsEastAndMarksTheSide) {
    auto core = std::make_unique<GmCore>(nullptr);
    testing::RecordingSink east, south;
    core->east_link = &east;
    core->south_link = &south;
    core->ignore_port_enables = false;
    core->east_enable = false;
    Chip2ChipCfgPath path;
    path.set_dx(2);
    path.set_dy(3);
    SmdPacketInfo info = Packet(path);
    core->PostPacket(&info, Side::West);
    EXPECT_EQ(core->rev_path, Side::West);
    EXPECT_TRUE(east.packets.empty()) << "east disabled: no detour east";
    ASSERT_EQ(south.packets.size(), 1u);
    EXPECT_TRUE(core->fix_path[static_cast<std::size_t>(Side::South)]);
    const Chip2ChipCfgPath sent(south.packets[0].packet);
    EXPECT_EQ(sent.dx(), 2);
    EXPECT_EQ(sent.dy(), 2);

    Chip2ChipRstPath reset;
    reset.set_dx(2);
    reset.set_dy(3);
    SmdPacketInfo reset_info = Packet(reset);
    core->PostPacket(&reset_info, Side::West);
    EXPECT_FALSE(core->fix_path[static_cast<std::size_t>(Side::South)]);
    EXPECT_EQ(core->rev_path, Side::Inner);
    EXPECT_EQ(south.packets.size(), 2u);
}

// A multicast from the south with dx -1 and dy -2 keeps this core and spreads west with dx stepped
// to 0 and north with dy stepped to -1. Negative dx therefore moves west and negative dy moves
// north. Arriving in the middle of a core configuration, it cancels that configuration.
TEST(ConfigurationTree, MulticastSpreadsAlongBothAxesAndRemoveTearsItDown) {
    auto core = std::make_unique<GmCore>(nullptr);
    testing::RecordingSink north, south, west, east;
    core->north_link = &north;
    core->south_link = &south;
    core->west_link = &west;
    core->east_link = &east;
    core->cfg_st = GmCore::CfgSt::ConfCore;
    core->configured = true;
    Chip2ChipMcastPath mcast;
    mcast.set_dx(-1);
    mcast.set_dy(-2);
    SmdPacketInfo info = Packet(mcast);
    core->PostPacket(&info, Side::South);
    EXPECT_FALSE(core->configured) << "interrupted core configuration";
    EXPECT_EQ(core->cfg_st, GmCore::CfgSt::Cmd);
    EXPECT_EQ(core->fix_path, (std::array<bool, 5>{true, true, false, true, false}));
    ASSERT_EQ(west.packets.size(), 1u);
    ASSERT_EQ(north.packets.size(), 1u);
    EXPECT_EQ(Chip2ChipMcastPath(west.packets[0].packet).dx(), 0);
    EXPECT_EQ(Chip2ChipMcastPath(west.packets[0].packet).dy(), -2);
    EXPECT_EQ(Chip2ChipMcastPath(north.packets[0].packet).dx(), -1);
    EXPECT_EQ(Chip2ChipMcastPath(north.packets[0].packet).dy(), -1);

    // A second multicast only travels along the existing tree.
    core->PostPacket(&info, Side::South);
    EXPECT_EQ(west.packets.size(), 2u);
    EXPECT_EQ(north.packets.size(), 2u);

    // Remove clears every fix_path entry and is still forwarded west and north.
    SmdPacketInfo remove = Packet(Chip2ChipRemPath{});
    core->PostPacket(&remove, Side::South);
    EXPECT_EQ(core->fix_path, (std::array<bool, 5>{}));
    EXPECT_EQ(west.packets.size(), 3u);
    EXPECT_EQ(north.packets.size(), 3u);
}

// SetCfg indices 36 to 39 address the four target words, and word 38 splits into flags (low half)
// and the neuron-state target (high half). Reserved ends up zero even after preset bytes and a
// write of all ones to index 39. Lower indices fill cfg_ bytes little-endian, so 0x11223344 at
// index 1 reads back as arg(0) 0x44 and arg(3) 0x11.
TEST(NeuronConfigurationWords, TargetWordsFollowTheConfigurationRecord) {
    auto core = std::make_unique<GmCore>(nullptr);
    GmCore::GmNeuron& neuron = core->neurons[0];
    neuron.targets_.reserved = {1, 2, 3, 4};
    neuron.SetCfg(1, 0x11223344);
    neuron.SetCfg(36, 0xA1B2C3D4);
    neuron.SetCfg(37, 0x01020304);
    neuron.SetCfg(38, 0xBEEF0155);
    neuron.SetCfg(39, 0xFFFFFFFF);
    EXPECT_EQ(neuron.cfg_.arg(0), 0x44u);
    EXPECT_EQ(neuron.cfg_.arg(3), 0x11u);
    EXPECT_EQ(neuron.targets_.ath_spike_target.Word(), 0xA1B2C3D4u);
    EXPECT_EQ(neuron.targets_.bth_spike_target.Word(), 0x01020304u);
    EXPECT_EQ(neuron.targets_.flags.Word(), 0x0155u);
    EXPECT_EQ(neuron.targets_.neuron_state_target.Word(), 0xBEEFu);
    EXPECT_EQ(neuron.targets_.reserved, (std::array<uint8_t, 4>{})) << "always zero";
}

// LoadConf copies the header fields, resend words, targets and neuron configurations, marks
// neurons loaded and the core configured, and zeroes each neuron's state. It keeps the state
// extension and the tick.
TEST(LoadConf, TakesHeaderResendsAndNeuronsAndMarksConfigured) {
    auto core = std::make_unique<GmCore>(nullptr);
    auto ccfg = std::make_unique<CoreConfiguration>();
    std::vector<NeuronConfiguration> ncfg(512);
    ccfg->axon_resend[4].set_axon(9);
    ccfg->targets[6].flags.set_is_reset(true);
    ncfg[6].set_leak(-2);
    ConfCoreCmdHdrPacket hdr;
    hdr.set_attempt_timeout(42000);
    hdr.set_core_on(true);
    hdr.set_west_enable(true);
    core->neurons[6].state_ = 5;
    core->neurons[6].state_extension() = 3;
    core->tick_ = 4;
    core->LoadConf(hdr, *ccfg, ncfg.data());
    EXPECT_TRUE(core->configured);
    EXPECT_TRUE(core->core_on);
    EXPECT_EQ(core->attempt_timeout, 42000);
    EXPECT_FALSE(core->north_enable);
    EXPECT_TRUE(core->west_enable);
    EXPECT_EQ(core->axon_resend[4].axon(), 9u);
    EXPECT_TRUE(core->neurons[6].targets_.flags.is_reset());
    EXPECT_EQ(core->neurons[6].cfg_.leak(), -2);
    EXPECT_EQ(core->neurons[6].state_, 0);
    EXPECT_EQ(core->neurons[6].state_extension(), 3) << "kept";
    EXPECT_TRUE(core->neurons[6].loaded);
    EXPECT_EQ(core->tick(), 4);
}

}  // namespace
}  // namespace velk
