/*
 * Checks the byte layouts and text forms of core configuration records: the four-byte core command
 * header, the 144-byte neuron configuration and the whole-core configuration listing. Layout tests
 * set fields through setters and compare raw bytes, while text tests stream a record and check its
 * lines by position. The last test shows that stream state, such as the fill character, carries
 * over from one streamed record into the next.
 */
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <velk/core_configuration.h>
#include <velk/packets.h>

namespace velk {
namespace {

// Splits text at newlines; getline yields no empty piece after a final newline, so a trailing
// newline adds no line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CoreHeader, ReadsTheConfigurationWordLayout) {
    // Bytes 1 and 2 read little-endian give 0xA410, which is the timeout 42000, and the low five
    // bits of byte 3 (0x1F) set all five enable flags.
    const auto hdr = ConfCoreCmdHdrPacket{{0x03, 0x10, 0xA4, 0x1F}};
    EXPECT_EQ(hdr.type(), 3u);
    EXPECT_EQ(hdr.attempt_timeout(), 42000u);
    EXPECT_TRUE(hdr.core_on() && hdr.north_enable() && hdr.south_enable() && hdr.west_enable() &&
                hdr.east_enable());

    ConfCoreCmdHdrPacket built;
    built.set_type(3);
    built.set_attempt_timeout(42000);
    built.set_core_on(true);
    built.set_north_enable(true);
    built.set_south_enable(true);
    built.set_west_enable(true);
    built.set_east_enable(true);
    // Setting the same fields through setters must give an equal header, which shows that setters
    // and getters share one layout.
    EXPECT_EQ(built, hdr);

    std::ostringstream out;
    // With byte 3 at 0x05 only bits 0 and 2 are set, and the text shows them as core_on=1 and
    // south_enable=1.
    out << ConfCoreCmdHdrPacket{{0x03, 0x10, 0xA4, 0x05}};
    EXPECT_EQ(out.str(),
              " type=3 attempt_timeout=42000 core_on=1 north_enable=0 south_enable=1"
              " west_enable=0 east_enable=0");
}

TEST(NeuronConfigurationLayout, FieldsSitAtTheirBytes) {
    NeuronConfiguration cfg;
    // Synapse types take two bits each, four to a byte from byte 16 on. Type 17 lands in byte 16 +
    // 17/4 = 20 at bits 2-3, so value 3 gives 0x0C. Type 511 lands in byte 143 at bits 6-7, so
    // value 2 gives 0x80.
    cfg.set_synapse_type(17, 3);
    cfg.set_synapse_type(511, 2);
    cfg.set_ps_cop(3, 0xC);
    cfg.set_ns_cop(0, 0x7);
    cfg.set_arg(2, 200);
    cfg.set_leak(-2);
    cfg.set_ath(0x1234);
    cfg.set_bth(0x5678);
    cfg.set_reset_value(0x9ABC);
    std::array<uint8_t, 144> expected{};
    expected[1] = 0xC0;  // ps_cop code 3: high nibble of byte 1
    expected[2] = 0x07;  // ns_cop code 0: low nibble of byte 2
    expected[6] = 200;   // arg 2
    expected[8] = 0xFE;  // leak, little-endian
    expected[9] = 0xFF;
    expected[10] = 0x34;  // ath
    expected[11] = 0x12;
    expected[12] = 0x78;  // bth
    expected[13] = 0x56;
    expected[14] = 0xBC;  // reset_value
    expected[15] = 0x9A;
    expected[20] = 0x0C;   // synapse type 17: bits 2-3 of byte 20
    expected[143] = 0x80;  // synapse type 511: bits 6-7 of byte 143
    EXPECT_EQ(cfg.bytes, expected);
}

TEST(NeuronConfigurationText, ParametersThenSixteenLinesOfSynapseTypes) {
    NeuronConfiguration cfg;
    cfg.set_ps_cop(0, 1);
    cfg.set_ps_cop(1, 2);
    cfg.set_ps_cop(2, 5);
    cfg.set_ps_cop(3, 15);
    cfg.set_ns_cop(1, 4);
    cfg.set_arg(0, 10);
    cfg.set_arg(3, 255);
    cfg.set_leak(-1);
    cfg.set_ath(0xFFFF);
    cfg.set_bth(7);
    cfg.set_reset_value(9);
    // Types cycle 0 to 3, so every line of 32 shows the same pattern and only the index prefix
    // differs.
    for (std::size_t i = 0; i < kCoreAxons; ++i) cfg.set_synapse_type(i, i % 4);
    std::ostringstream out;
    out << cfg;
    const std::vector<std::string> lines = Lines(out.str());
    // One parameter line plus 16 lines of 32 synapse types each; the text ends without a newline.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0],
              " ps_cop=1,2,5,15 ns_cop=0,4,0,0 arg=10,0,0,255 leak=-1 ath=65535 bth=7"
              " reset_value=9 synapse_type=");
    std::string types;
    for (int i = 0; i < 32; ++i) types += std::to_string(i % 4) + " ";
    EXPECT_EQ(lines[1], "  0: " + types);
    // Line indexes are right-aligned to three characters, so 32 is written " 32" and 480 fills the
    // width.
    EXPECT_EQ(lines[2], " 32: " + types);
    EXPECT_EQ(lines[16], "480: " + types);
    EXPECT_NE(out.str().back(), '\n');
}

TEST(CoreConfigurationText, SixteenEntriesALineWithIndexes) {
    auto cfg = std::make_unique<CoreConfiguration>();
    cfg->axon_resend[0].set_axon(0);
    cfg->axon_resend[17].set_dx(-3);
    cfg->targets[511].neuron_state_target.set_neuron(2);
    std::ostringstream out;
    out << *cfg;
    const std::string text = out.str();
    const std::vector<std::string> lines = Lines(text);
    // "", "axon_resend=", 32 lines, "targets=", 32 lines.
    ASSERT_EQ(lines.size(), 67u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "axon_resend=");
    std::string zero_targets;
    for (int i = 0; i < 16; ++i) zero_targets += " dx=0 dy=0 axon=0 dt=0";
    EXPECT_EQ(lines[2], "  0: " + zero_targets);
    // Each zero entry writes 22 characters, and entry 17 with dx=-3 writes 23. The five-character
    // prefix plus these two entries therefore covers axon_resend[16] and [17].
    EXPECT_EQ(lines[3].substr(0, 5 + 22 + 23),
              " 16:  dx=0 dy=0 axon=0 dt=0 dx=-3 dy=0 axon=0 dt=0");
    EXPECT_EQ(lines[33].substr(0, 5), "496: ");
    EXPECT_EQ(lines[34], "targets=");
    EXPECT_EQ(lines[35].substr(0, 24), "  0:  ath_spike_target=(");
    EXPECT_NE(lines[66].find("neuron_state_target={ dx=0 dy=0 neuron=2}"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

// The fill character left by a CfgData text pads the indexes of a following listing.
TEST(CoreConfigurationText, IndexesTakeTheFillLeftByCfgData) {
    NeuronConfiguration cfg;
    std::ostringstream out;
    // Streaming the CfgData first leaves '0' as the fill, so the neuron listing's indexes come out
    // as 000 and 032 rather than space-padded.
    out << Chip2ChipCfgData() << cfg;
    EXPECT_NE(out.str().find("\n000: "), std::string::npos);
    EXPECT_NE(out.str().find("\n032: "), std::string::npos);
}

}  // namespace
}  // namespace velk
