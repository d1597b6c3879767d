/*
 * Tests that address records pack relative core offsets, axon or neuron indices and delays into
 * fixed bit fields, and that they report offsets that do not fit. The expectations fix the layout.
 * Spike targets hold a 9-bit signed dx and dy, a 9-bit axon and dt from bit 27. Neuron state
 * targets hold a 3-bit dx, a 4-bit dy and the neuron from bit 7. Input targets become 64-bit
 * scenario packets carrying a port.
 */
#include <gtest/gtest.h>

#include <snn/address_records.h>

namespace snn {
namespace {

// spike selects SpikeTarget, otherwise NeuronStateTarget; the excess values are the expected
// signed distances of dx (col) and dy (row) beyond their fields.
struct RangeCase {
    bool spike;
    int32_t dx;
    int32_t dy;
    int32_t col_excess;
    int32_t row_excess;
};

TEST(AddressRecords, IsValidPacketReportsHowFarEachPartLiesOutsideItsField) {
    // Spike fields span -256..255, so dx 300 overshoots by 45 and dy -300 by -44. Neuron state
    // fields span -4..3 for dx and -8..7 for dy.
    const RangeCase cases[] = {
        {true, 300, -300, 45, -44}, {true, 255, -256, 0, 0}, {true, -257, 256, -1, 1},
        {false, 3, -8, 0, 0},       {false, 4, 0, 1, 0},     {false, -5, 0, -1, 0},
        {false, 0, 8, 0, 1},        {false, -4, -9, 0, -1},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "spike " << c.spike << " dx " << c.dx << " dy " << c.dy);
        const velk::CoreAdr excess = c.spike ? is_valid_packet(SpikeTarget(c.dx, c.dy, 0, 0))
                                             : is_valid_packet(NeuronStateTarget(c.dx, c.dy, 0));
        EXPECT_EQ(excess.col, c.col_excess);
        EXPECT_EQ(excess.row, c.row_excess);
    }
}

TEST(AddressRecords, SpikeTargetPacksDxDyAxonDt) {
    // Negative values are stored in two's complement within 9 bits: -1 becomes 511 and -256
    // becomes 256.
    EXPECT_EQ(SpikeTarget(-1, 2, 5, 3).to_spike_target(), 511u | 2u << 9 | 5u << 18 | 3u << 27);
    EXPECT_EQ(SpikeTarget(255, -256, 511, 31).to_spike_target(),
              255u | 256u << 9 | 511u << 18 | 31u << 27);
    EXPECT_EQ(SpikeTarget(0, 0, 7, 0).to_spike_target(), 7u << 18);
}

TEST(AddressRecords, NeuronStateTargetPacksDxDyNeuron) {
    // dx -1 in three bits is 7, and dy -8 in four bits is 8.
    EXPECT_EQ(NeuronStateTarget(-1, -8, 300).to_ns_target(), 7u | 8u << 3 | 300u << 7);
    EXPECT_EQ(NeuronStateTarget(3, 7, 0).to_ns_target(), 3u | 7u << 3);
}

TEST(AddressRecords, InputSpikePacketCarriesFieldsSignAttemptsAndPort) {
    // The false first argument produces the set sign bit checked below as negative.
    InputSpikeTarget target(false, 9, 17, 42);
    target.line = 2;
    target.dx = -6;
    target.dy = 7;
    const velk::ScenarioPacket packet = target.to_scenario_packet(5);
    const uint64_t word = packet.packet.Word();
    EXPECT_EQ(word & 0xF, 2u);               // line
    EXPECT_EQ(word >> 4 & 0x1FF, 512u - 6);  // dx
    EXPECT_EQ(word >> 13 & 0x1FF, 7u);       // dy
    EXPECT_EQ(word >> 22 & 0x1FF, 9u);       // axon
    EXPECT_EQ(word >> 31 & 0x1, 1u);         // dt 17 = 0b10001: bit 31 ...
    EXPECT_EQ(word >> 32 & 0xF, 8u);         // ... and 8 in the next four bits
    EXPECT_EQ(word >> 36 & 0x1, 1u);         // negative sign
    EXPECT_EQ(word >> 37 & 0x1, 0u);         // spike kind
    EXPECT_EQ(word >> 38 & 0x3, 3u);         // attempts
    EXPECT_EQ(packet.port(), 5u);
    EXPECT_EQ(packet.packet.GetType(), velk::Chip2ChipPacket::Type::Spike);

    // With zero fields and a positive sign, only the two attempts bits remain set.
    const velk::ScenarioPacket positive = InputSpikeTarget(true, 0, 0, 0).to_scenario_packet(0);
    EXPECT_EQ(positive.packet.Word(), uint64_t{3} << 38);
}

TEST(AddressRecords, InputNeuronStatePacketHasValueZeroAndTopByteE0) {
    InputNeuronStateTarget target(300, 1);
    target.line = 15;
    target.dx = -4;
    target.dy = 7;
    const velk::ScenarioPacket packet = target.to_scenario_packet(0x01020304);
    const uint64_t word = packet.packet.Word();
    EXPECT_EQ(word & 0xF, 15u);
    EXPECT_EQ(word >> 4 & 0x7, 4u);                               // dx -4 in three bits
    EXPECT_EQ(word >> 13 & 0xF, 7u);                              // dy
    EXPECT_EQ(word >> 22 & 0x1FF, 300u);                          // neuron
    // The mask covers the bits between the dx, dy and neuron fields, all of which must be zero for
    // a state value of 0.
    EXPECT_EQ(word & (0x3Fu << 7 | 0x1Fu << 17 | 1u << 31), 0u);  // state value 0
    EXPECT_EQ(packet.packet.bytes[4], 0xE0);
    EXPECT_EQ(packet.port(), 0x01020304u);
    EXPECT_EQ(packet.packet.GetType(), velk::Chip2ChipPacket::Type::Ns);
}

TEST(AddressRecords, NaiveMappingTakesOffsetAndIndexFromTheId) {
    OutputSpikeTarget spike(true, 1030);
    spike.dy = -3;
    naive_mapping_spike(spike);
    // The expectations fit 1030 = 2 * 512 + 6: axon 6, and dy lowered by 2 from -3.
    EXPECT_EQ(spike.dy, -5);
    EXPECT_EQ(spike.axon, 6);

    OutputNsTarget state(511);
    naive_mapping_ns(state);
    // Id 511 is below 512 and leaves dy at 0.
    EXPECT_EQ(state.dy, 0);
    EXPECT_EQ(state.neuron, 511);
}

}  // namespace
}  // namespace snn
