#pragma once

#include <cstdint>
#include <cstring>

#include <velk/packets.h>

// The relative address of spike and neuron-state packets, read and rewritten on the packet as
// one 40-bit word. The routing loop uses this instead of the field setters, which write byte by
// byte: the wide reads that follow them stall on store forwarding.
namespace velk::packet_offsets {

// Both kinds keep dx from bit 4 and dy from bit 13; only the widths differ.
struct Widths {
    unsigned dx;
    unsigned dy;
};
inline constexpr Widths kSpike{9, 9};
inline constexpr Widths kNeuronState{3, 4};
inline constexpr unsigned kDxShift = 4;
inline constexpr unsigned kDyShift = 13;

// Read as one 32-bit and one 8-bit load, the sizes in which packet records are copied, so that
// reading a record that was just written is served by store forwarding.
inline uint64_t WordOf(const Chip2ChipPacket& packet) {
    uint32_t low = 0;
    std::memcpy(&low, packet.bytes.data(), sizeof low);
    return uint64_t{low} | uint64_t{packet.bytes[4]} << 32;
}

inline Chip2ChipPacket PacketOf(uint64_t word) {
    Chip2ChipPacket packet;
    std::memcpy(packet.bytes.data(), &word, packet.bytes.size());
    return packet;
}

// The two's-complement field of `width` bits at `shift`, sign-extended.
inline int32_t Field(uint64_t word, unsigned shift, unsigned width) {
    const uint64_t raw = (word >> shift) & ((uint64_t{1} << width) - 1);
    const uint64_t sign = uint64_t{1} << (width - 1);
    return static_cast<int32_t>(static_cast<int64_t>(raw ^ sign) - static_cast<int64_t>(sign));
}

// The word with `value` truncated into the field.
inline uint64_t WithField(uint64_t word, unsigned shift, unsigned width, int32_t value) {
    const uint64_t mask = ((uint64_t{1} << width) - 1) << shift;
    return (word & ~mask) | ((static_cast<uint64_t>(static_cast<int64_t>(value)) << shift) & mask);
}

inline int32_t Dx(uint64_t word, Widths widths) {
    return Field(word, kDxShift, widths.dx);
}
inline int32_t Dy(uint64_t word, Widths widths) {
    return Field(word, kDyShift, widths.dy);
}

inline uint64_t WithOffsets(uint64_t word, Widths widths, int32_t dx, int32_t dy) {
    return WithField(WithField(word, kDxShift, widths.dx, dx), kDyShift, widths.dy, dy);
}

}  // namespace velk::packet_offsets
