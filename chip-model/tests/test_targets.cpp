/*
 * Checks that the packed target records used by the chip put their fields at the expected bits and
 * bytes, and that streaming them gives the expected text. Each record is built through its setters
 * and compared with literal bytes, a 32-bit word, or a string.
 */
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include <velk/targets.h>

namespace velk {
namespace {

template <typename Record>
std::string Text(const Record& record) {
    std::ostringstream out;
    out << record;
    return out.str();
}

TEST(Targets, SpikeTargetHasTheChipLayout) {
    SpikeTarget target;
    target.set_dx(-1);
    target.set_dy(2);
    target.set_axon(5);
    target.set_dt(31);
    // dx = -1 fills byte 0 with 0xFF, and the word below is these bytes read with byte 0 as the
    // lowest byte.
    EXPECT_EQ(target.bytes, (std::array<uint8_t, 4>{0xFF, 0x05, 0x14, 0xF8}));
    EXPECT_EQ(target.Word(), 0xF81405FFu);
    EXPECT_EQ(SpikeTarget::FromWord(0xF81405FFu), target);
    EXPECT_EQ(Text(target), " dx=-1 dy=2 axon=5 dt=31");
}

TEST(Targets, NeuronStateTargetHasTheChipLayout) {
    NeuronStateTarget target;
    target.set_dx(-4);
    target.set_dy(7);
    target.set_neuron(511);
    // Two bytes hold dx, dy and a neuron number as large as 511.
    EXPECT_EQ(target.bytes, (std::array<uint8_t, 2>{0xBC, 0xFF}));
    EXPECT_EQ(Text(target), " dx=-4 dy=7 neuron=511");
}

TEST(Targets, FlagsPrintInTheirBitOrder) {
    // 0x0121 sets bits 0, 5 and 8, which print as the first, sixth and ninth flags.
    const NeuronCfgFlags flags = NeuronCfgFlags::FromWord(0x0121);  // bits 0, 5, 8
    EXPECT_EQ(Text(flags),
              " is_diff=1 is_reset=0 leak_rev=0 saturate=0 do_not_save=0 ns_source=1"
              " ath_spike_enable=0 bth_spike_enable=0 ns_target=1");
}

TEST(Targets, NeuronTargetsLayoutAndText) {
    NeuronTargets targets;
    targets.ath_spike_target.set_axon(1);
    targets.bth_spike_target.set_dt(2);
    targets.flags.set_ath_spike_enable(true);
    targets.neuron_state_target.set_neuron(3);
    targets.reserved = {9, 9, 9, 9};
    std::array<uint8_t, 16> bytes;
    // The record's memory order is the ath target (4 bytes), the bth target (4), the flags (2),
    // the neuron state target (2) and the reserved bytes (4).
    std::memcpy(bytes.data(), &targets, sizeof(bytes));
    EXPECT_EQ(bytes, (std::array<uint8_t, 16>{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40,
                                              0x00, 0x80, 0x01, 9, 9, 9, 9}));
    EXPECT_EQ(Text(targets),
              " ath_spike_target=( dx=0 dy=0 axon=1 dt=0} bth_spike_target=( dx=0 dy=0 axon=0"
              " dt=2} flags={ is_diff=0 is_reset=0 leak_rev=0 saturate=0 do_not_save=0"
              " ns_source=0 ath_spike_enable=1 bth_spike_enable=0 ns_target=0}"
              " neuron_state_target={ dx=0 dy=0 neuron=3}");
}

}  // namespace
}  // namespace velk
