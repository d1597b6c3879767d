/*
 * Tests the Chip2ChipPacket family: how the kind is decoded from byte 4, the exact bytes each
 * typed view writes, and ScenarioPacket's raw layout. It also checks the text printed for each
 * kind and for SmdPacketInfo, and that the direction imports hand posted packets to their owner.
 * Views are filled through their setters and compared byte for byte against fixed images.
 */
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include <velk/packets.h>
#include <velk/smd_if.h>

namespace velk {
namespace {

using Type = Chip2ChipPacket::Type;

// Only byte 4 is set, so the decoded kind depends on that byte alone.
Chip2ChipPacket WithTopByte(uint8_t top) {
    Chip2ChipPacket packet;
    packet.bytes[4] = top;
    return packet;
}

std::string PrintText(const Chip2ChipPacket& packet) {
    std::ostringstream out;
    packet.Print(out);
    return out.str();
}

TEST(PacketKind, DecodedFromByteFourInTheChipOrder) {
    // Several byte-4 values are listed for each kind, and a failing value is printed in hex to
    // locate the wrong row.
    const struct {
        uint8_t top;
        Type type;
    } cases[] = {
        {0x00, Type::Spike},     {0x10, Type::Spike},   {0x80, Type::Spike},
        {0xDF, Type::Spike},     {0x20, Type::Ns},      {0xE0, Type::Ns},
        {0x2F, Type::Ns},        {0x30, Type::CfgData}, {0x3F, Type::CfgData},
        {0x70, Type::CfgPath},   {0x71, Type::CfgPath}, {0x72, Type::McastPath},
        {0x73, Type::McastPath}, {0x76, Type::CfgRem},  {0x77, Type::CfgRem},
        {0x78, Type::CfgRst},    {0x74, Type::CfgCcf},  {0x75, Type::CfgCcf},
        {0x7A, Type::CfgCcf},    {0x7C, Type::CfgCcf},  {0x7E, Type::CfgCcf},
        {0xB0, Type::CfgCcf},    {0xF0, Type::CfgCcf},  {0xF8, Type::CfgCcf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithTopByte(c.top).GetType(), c.type) << std::hex << int{c.top};
    }
}

TEST(PacketKind, FreshViewsCarryTheirKind) {
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipSpike()).GetType(), Type::Spike);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipNeuronState()).GetType(), Type::Ns);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipCfgData()).GetType(), Type::CfgData);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipCfgPath()).GetType(), Type::CfgPath);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipMcastPath()).GetType(), Type::McastPath);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipRemPath()).GetType(), Type::CfgRem);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipRstPath()).GetType(), Type::CfgRst);
    EXPECT_EQ(Chip2ChipPacket(Chip2ChipCfgCoreConfiguredFlag()).GetType(), Type::CfgCcf);
    // A fresh configured-flag view carries 0x74 in byte 4, one of the values the kind table
    // decodes as CfgCcf.
    EXPECT_EQ(Chip2ChipCfgCoreConfiguredFlag().bytes[4], 0x74);
}

TEST(PacketLayout, SpikeBytesAndRoundTrip) {
    Chip2ChipSpike spike;
    spike.set_line(3);
    spike.set_dx(1);
    spike.set_dy(-2);
    spike.set_axon(7);
    spike.set_dt(5);
    spike.set_sign(1);
    spike.set_attempts(3);
    // The exact byte image fixes every field's position. The view is then copied through
    // ScenarioPacket::packet and read back, showing that each field survives, including the
    // negative dy.
    EXPECT_EQ(spike.bytes, (std::array<uint8_t, 5>{0x13, 0xC0, 0xFF, 0x81, 0xD2}));

    ScenarioPacket scenario;
    scenario.packet = spike;
    const Chip2ChipSpike back(scenario.packet);
    EXPECT_EQ(back.line(), 3u);
    EXPECT_EQ(back.dx(), 1);
    EXPECT_EQ(back.dy(), -2);
    EXPECT_EQ(back.axon(), 7u);
    EXPECT_EQ(back.dt(), 5u);
    EXPECT_EQ(back.sign(), 1u);
    EXPECT_EQ(back.attempts(), 3u);
}

TEST(PacketLayout, TopByte0x80IsASpikeWithTwoAttempts) {
    // attempts is read from byte 4, the same byte that decides the kind, so 0x80 alone yields two
    // attempts.
    const Chip2ChipSpike spike(WithTopByte(0x80));
    EXPECT_EQ(spike.sign(), 0u);
    EXPECT_EQ(spike.attempts(), 2u);
}

TEST(PacketLayout, NeuronStateBytesAndExtremeValues) {
    Chip2ChipNeuronState ns;
    ns.set_line(1);
    ns.set_dx(-1);
    ns.set_dy(3);
    ns.set_neuron(300);
    ns.set_ns(0x1234);
    ns.set_attempts(3);
    EXPECT_EQ(ns.bytes, (std::array<uint8_t, 5>{0x71, 0x7A, 0x10, 0x4B, 0xE1}));
    EXPECT_EQ(ns.ns(), 0x1234);

    // The value's pieces: bits 7-12, 17-21, 31 and 32-35.
    const uint64_t value_bits = 0x3Full << 7 | 0x1Full << 17 | 1ull << 31 | 0xFull << 32;
    Chip2ChipNeuronState all_ones;
    all_ones.set_ns(-1);
    // Setting -1 turns on all sixteen value bits (6 + 5 + 1 + 4), plus bit 37. Bit 37 is set in
    // both words here whatever the value, and the kind stays Ns.
    EXPECT_EQ(all_ones.Word(), value_bits | 1ull << 37);
    EXPECT_EQ(Chip2ChipPacket(all_ones).GetType(), Type::Ns);
    Chip2ChipNeuronState lowest;
    lowest.set_ns(-32768);
    // -32768 is 0x8000, so the only value bit set is the highest, bit 35, alongside bit 37.
    EXPECT_EQ(lowest.Word(), 1ull << 35 | 1ull << 37);
    EXPECT_EQ(lowest.ns(), -32768);
}

TEST(PacketLayout, ConfigurationKindsBytes) {
    Chip2ChipCfgCoreConfiguredFlag ccf;
    ccf.set_line(2);
    ccf.set_dx(-3);
    ccf.set_dy(100);
    ccf.set_configured(1);
    EXPECT_EQ(ccf.bytes, (std::array<uint8_t, 5>{0xD2, 0xFF, 0x93, 0x01, 0x75}));
    EXPECT_EQ(Chip2ChipPacket(ccf).GetType(), Type::CfgCcf);

    Chip2ChipCfgData data;
    data.set_data(0xDEADBEEF);
    // The data lies 4 bits up: 0xDEADBEEF << 4 is 0xDEADBEEF0, whose bytes are F0 EE DB EA 0D.
    // Byte 4 then gains 0x30 from the kind, giving 0x3D.
    EXPECT_EQ(data.bytes, (std::array<uint8_t, 5>{0xF0, 0xEE, 0xDB, 0xEA, 0x3D}));
    EXPECT_EQ(Chip2ChipPacket(data).GetType(), Type::CfgData);
}

TEST(PacketLayout, SpikeDeliveryTickWrapsModulo32) {
    // The result is the sum of the two arguments mod 32: 31 + 5 = 36 gives 4, and 16 + 16 = 32
    // gives 0.
    EXPECT_EQ(SpikeDeliveryTick(31, 5), 4u);
    EXPECT_EQ(SpikeDeliveryTick(0, 31), 31u);
    EXPECT_EQ(SpikeDeliveryTick(16, 16), 0u);
}

TEST(PacketLayout, ScenarioPacketPortStartsAtByteFive) {
    ScenarioPacket scenario;
    scenario.packet.bytes = {1, 2, 3, 4, 5};
    scenario.set_port(0x0A0B0C0D);
    uint8_t raw[9];
    // The port follows the 5 packet bytes with no padding, least significant byte first, so the
    // struct's first 9 bytes are the packet followed by 0D 0C 0B 0A.
    std::memcpy(raw, &scenario, sizeof(raw));
    const uint8_t expected[9] = {1, 2, 3, 4, 5, 0x0D, 0x0C, 0x0B, 0x0A};
    EXPECT_EQ(std::memcmp(raw, expected, sizeof(raw)), 0);
    EXPECT_EQ(scenario.port(), 0x0A0B0C0Du);
}

TEST(PacketText, EachKindPrintsItsFields) {
    Chip2ChipSpike spike;
    spike.set_dx(1);
    spike.set_axon(7);
    spike.set_dt(5);
    spike.set_attempts(3);
    Chip2ChipNeuronState ns;
    ns.set_dx(-2);
    ns.set_dy(5);
    ns.set_ns(-300);
    ns.set_neuron(17);
    ns.set_attempts(3);
    Chip2ChipCfgData data;
    data.set_line(4);
    data.set_data(0xAB);
    Chip2ChipCfgPath path;
    path.set_dx(-5);
    path.set_dy(6);
    Chip2ChipMcastPath mcast;
    mcast.set_dy(-1);
    Chip2ChipRemPath rem;
    rem.set_line(9);
    Chip2ChipRstPath rst;
    rst.set_dx(8191);
    Chip2ChipCfgCoreConfiguredFlag ccf;
    ccf.set_configured(1);
    const struct {
        Chip2ChipPacket packet;
        const char* text;
    } cases[] = {
        {spike, " Spike line=0 dx=1 dy=0 axon=7 dt=5 sign=0 attempts=3"},
        {ns, " Ns line=0 dx=-2 dy=5 ns=-300 neuron=17 attempts=3"},
        {data, " CfgData line=4 data=000000ab"},
        {path, " CfgPath line=0 dx=-5 dy=6"},
        {mcast, " McastPath line=0 dx=0 dy=-1"},
        {rem, " CfgRem line=9"},
        {rst, " CfgRst line=0 dx=8191 dy=0"},
        {ccf, " CfgCcf line=0 dx=0 dy=0 configured=1"},
    };
    // Print writes a leading space, the kind name and its fields. dx, dy and ns print as signed
    // decimals, CfgData's data as eight zero-filled hex digits, and CfgRem prints only its line.
    for (const auto& c : cases) EXPECT_EQ(PrintText(c.packet), c.text);
}

TEST(PacketText, CfgDataLeavesDecimalWithZeroFill) {
    Chip2ChipCfgData data;
    data.set_data(0x1F);
    std::ostringstream out;
    // operator<< prints the fields without the kind name. Afterwards the stream is back in
    // decimal, so 255 prints as 255, but the fill stays '0', so 7 at width 4 prints as 0007.
    out << data << ' ' << 255;
    out.width(4);
    out << 7;
    EXPECT_EQ(out.str(), " line=0 data=0000001f 2550007");
}

TEST(PacketText, SmdPacketInfoNamesItsType) {
    const struct {
        uint8_t type;
        const char* name;
    } cases[] = {{0, "Normal"}, {1, "Suspend"}, {2, "Resume"}, {3, "Corrupted"}, {7, "Unknown"}};
    for (const auto& c : cases) {
        SmdPacketInfo info;
        // Type 7 has no name of its own and prints as Unknown. The text after super:: is the
        // default packet's Print: a Spike with every field zero.
        info.type = static_cast<SmdPacketInfo::Type>(c.type);
        std::ostringstream out;
        info.Print(out);
        EXPECT_EQ(out.str(), std::string(" type: ") + c.name +
                                 " super:: Spike line=0 dx=0 dy=0 axon=0 dt=0 sign=0 attempts=0");
    }
}

// A direction import forwards to its owner's matching entry with its key.
TEST(PacketSinks, ImportsForwardToTheirOwner) {
    struct Owner {
        std::string log;
        void NorthImportPostPacket(SmdPacketInfo*, int key) { log += "N" + std::to_string(key); }
        void SouthImportPostPacket(SmdPacketInfo*, int key) { log += "S" + std::to_string(key); }
        void WestImportPostPacket(SmdPacketInfo*, int key) { log += "W" + std::to_string(key); }
        void EastImportPostPacket(SmdPacketInfo*, int key) { log += "E" + std::to_string(key); }
        void SmdPacketImportPostPacket(SmdPacketInfo*, int key) {
            log += "P" + std::to_string(key);
        }
    } owner;
    NorthImport<Owner, int> north(&owner, 1);
    SouthImport<Owner, int> south(&owner, 2);
    WestImport<Owner, int> west(&owner, 3);
    EastImport<Owner, int> east(&owner, 4);
    SmdPacketImport<Owner, int> plain(&owner, 5);
    // Each sink is reached only through the SmdIf base. The log N1S2W3E4P5 shows each import
    // calling its own owner method once, with its own key, in posting order.
    SmdIf* sinks[] = {&north, &south, &west, &east, &plain};
    SmdPacketInfo info;
    for (SmdIf* sink : sinks) sink->PostPacket(&info);
    EXPECT_EQ(owner.log, "N1S2W3E4P5");
}

}  // namespace
}  // namespace velk
