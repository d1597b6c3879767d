/*
 * Checks the packet_offsets functions, which read and rewrite dx and dy directly on a 40-bit
 * packet word, against the spike and neuron-state views. Each round masks a random word to 40 bits
 * and checks that PacketOf and WordOf invert each other. WithOffsets must give the same packet as
 * the view's setters for offsets in -512..511.
 */
#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include <velk/packet_offsets.h>

namespace velk::packet_offsets {
namespace {

// The word-level offsets against the packet views' own field accessors, on random packets.
TEST(PacketOffsets, AgreeWithThePacketViews) {
    std::mt19937_64 engine(17);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t word = engine() & 0xFFFFFFFFFF;
        const Chip2ChipPacket packet = PacketOf(word);
        ASSERT_EQ(WordOf(packet), word);
        const auto dx = static_cast<int32_t>(engine() % 1024) - 512;
        const auto dy = static_cast<int32_t>(engine() % 1024) - 512;

        Chip2ChipSpike spike(packet);
        ASSERT_EQ(Dx(word, kSpike), spike.dx());
        ASSERT_EQ(Dy(word, kSpike), spike.dy());
        spike.set_dx(dx);
        spike.set_dy(dy);
        ASSERT_EQ(PacketOf(WithOffsets(word, kSpike, dx, dy)), Chip2ChipPacket(spike));

        Chip2ChipNeuronState state(packet);
        ASSERT_EQ(Dx(word, kNeuronState), state.dx());
        ASSERT_EQ(Dy(word, kNeuronState), state.dy());
        state.set_dx(dx);
        state.set_dy(dy);
        ASSERT_EQ(PacketOf(WithOffsets(word, kNeuronState, dx, dy)), Chip2ChipPacket(state));
    }
}

}  // namespace
}  // namespace velk::packet_offsets
