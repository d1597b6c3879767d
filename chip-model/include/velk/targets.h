/*
 * Fixed-layout records that say where a neuron sends its spikes and its state value, and which
 * switches its update uses. Each record is a byte array with alignment 1, read and written through
 * the bit_field helpers, so it has no padding and its bytes are its image. The static_asserts pin
 * each size. NeuronTargets packs two spike targets, the flags, a state target and four reserved
 * bytes into 16 bytes. The field widths match those of the spike and neuron-state packets.
 */
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include <velk/bit_field.h>

namespace velk {

// Destination of a spike: the core at (row + dy, col - dx) from the sender, its axon and the
// delay in ticks.
struct SpikeTarget {
    // Bits 0-8 hold dx, 9-17 dy, 18-26 axon and 27-31 dt. Together they fill all 32 bits, so Word
    // and FromWord round-trip any value.
    std::array<uint8_t, 4> bytes{};

    static constexpr SpikeTarget FromWord(uint32_t word) { return {bit_field::FromWord<4>(word)}; }
    constexpr uint32_t Word() const { return static_cast<uint32_t>(bit_field::ToWord(bytes)); }

    // dx and dy are 9-bit two's-complement fields, -256 to 255, the same width as a spike packet's
    // offsets. A stored 0x1FF reads as -1.
    constexpr int32_t dx() const { return bit_field::GetSigned<0, 9>(bytes); }
    constexpr int32_t dy() const { return bit_field::GetSigned<9, 9>(bytes); }
    constexpr uint32_t axon() const { return bit_field::Get<18, 9>(bytes); }
    // Five bits give 0 to 31, the range of the modulo-32 tick count that SpikeDeliveryTick
    // produces.
    constexpr uint32_t dt() const { return bit_field::Get<27, 5>(bytes); }
    constexpr void set_dx(int32_t v) { bit_field::Set<0, 9>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_dy(int32_t v) { bit_field::Set<9, 9>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_axon(uint32_t v) { bit_field::Set<18, 9>(bytes, v); }
    constexpr void set_dt(uint32_t v) { bit_field::Set<27, 5>(bytes, v); }

    friend constexpr bool operator==(const SpikeTarget&, const SpikeTarget&) = default;
};
static_assert(sizeof(SpikeTarget) == 4 && alignof(SpikeTarget) == 1);

// Destination of a neuron-state value: a core at most 4 columns and 8 rows away and its neuron.
struct NeuronStateTarget {
    // Bits 0-2 hold dx, 3-6 dy and 7-15 neuron, using all 16 bits.
    std::array<uint8_t, 2> bytes{};

    static constexpr NeuronStateTarget FromWord(uint16_t word) {
        return {bit_field::FromWord<2>(word)};
    }
    constexpr uint16_t Word() const { return static_cast<uint16_t>(bit_field::ToWord(bytes)); }

    // dx spans -4 to 3 and dy -8 to 7, the widths of a neuron-state packet's offsets, so a
    // target's offsets fit that packet's fields. The neuron field holds 0 to 511.
    constexpr int32_t dx() const { return bit_field::GetSigned<0, 3>(bytes); }
    constexpr int32_t dy() const { return bit_field::GetSigned<3, 4>(bytes); }
    constexpr uint32_t neuron() const { return bit_field::Get<7, 9>(bytes); }
    constexpr void set_dx(int32_t v) { bit_field::Set<0, 3>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_dy(int32_t v) { bit_field::Set<3, 4>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_neuron(uint32_t v) { bit_field::Set<7, 9>(bytes, v); }

    friend constexpr bool operator==(const NeuronStateTarget&, const NeuronStateTarget&) = default;
};
static_assert(sizeof(NeuronStateTarget) == 2 && alignof(NeuronStateTarget) == 1);

// Per-neuron switches of the neuron update.
struct NeuronCfgFlags {
    // The accessors use bits 0-8 only. Bits 9-15 have no accessor, yet Word, FromWord and == keep
    // them.
    std::array<uint8_t, 2> bytes{};

    static constexpr NeuronCfgFlags FromWord(uint16_t word) {
        return {bit_field::FromWord<2>(word)};
    }
    constexpr uint16_t Word() const { return static_cast<uint16_t>(bit_field::ToWord(bytes)); }

    constexpr bool is_diff() const { return bit_field::Get<0, 1>(bytes); }
    constexpr bool is_reset() const { return bit_field::Get<1, 1>(bytes); }
    constexpr bool leak_rev() const { return bit_field::Get<2, 1>(bytes); }
    constexpr bool saturate() const { return bit_field::Get<3, 1>(bytes); }
    constexpr bool do_not_save() const { return bit_field::Get<4, 1>(bytes); }
    constexpr bool ns_source() const { return bit_field::Get<5, 1>(bytes); }
    constexpr bool ath_spike_enable() const { return bit_field::Get<6, 1>(bytes); }
    constexpr bool bth_spike_enable() const { return bit_field::Get<7, 1>(bytes); }
    constexpr bool ns_target() const { return bit_field::Get<8, 1>(bytes); }
    constexpr void set_is_diff(bool v) { bit_field::Set<0, 1>(bytes, v); }
    constexpr void set_is_reset(bool v) { bit_field::Set<1, 1>(bytes, v); }
    constexpr void set_leak_rev(bool v) { bit_field::Set<2, 1>(bytes, v); }
    constexpr void set_saturate(bool v) { bit_field::Set<3, 1>(bytes, v); }
    constexpr void set_do_not_save(bool v) { bit_field::Set<4, 1>(bytes, v); }
    constexpr void set_ns_source(bool v) { bit_field::Set<5, 1>(bytes, v); }
    constexpr void set_ath_spike_enable(bool v) { bit_field::Set<6, 1>(bytes, v); }
    constexpr void set_bth_spike_enable(bool v) { bit_field::Set<7, 1>(bytes, v); }
    constexpr void set_ns_target(bool v) { bit_field::Set<8, 1>(bytes, v); }

    friend constexpr bool operator==(const NeuronCfgFlags&, const NeuronCfgFlags&) = default;
};
static_assert(sizeof(NeuronCfgFlags) == 2 && alignof(NeuronCfgFlags) == 1);

// Everything one neuron sends; the last four bytes are carried along uninterpreted.
struct NeuronTargets {
    // The members sit at byte offsets 0, 4, 8, 10 and 12. Their sizes sum to 16, and alignment 1
    // keeps padding out, which the static_assert below relies on.
    SpikeTarget ath_spike_target;
    SpikeTarget bth_spike_target;
    NeuronCfgFlags flags;
    NeuronStateTarget neuron_state_target;
    std::array<uint8_t, 4> reserved{};

    // The defaulted comparison includes the reserved bytes, so two records that differ only there
    // compare unequal.
    friend constexpr bool operator==(const NeuronTargets&, const NeuronTargets&) = default;
};
static_assert(sizeof(NeuronTargets) == 16 && alignof(NeuronTargets) == 1);

std::ostream& operator<<(std::ostream& out, const SpikeTarget& target);
std::ostream& operator<<(std::ostream& out, const NeuronStateTarget& target);
std::ostream& operator<<(std::ostream& out, const NeuronCfgFlags& flags);
std::ostream& operator<<(std::ostream& out, const NeuronTargets& targets);

}  // namespace velk
