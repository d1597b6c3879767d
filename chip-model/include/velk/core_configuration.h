#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>

#include <velk/bit_field.h>
#include <velk/targets.h>

namespace velk {

inline constexpr std::size_t kCoreNeurons = 512;
inline constexpr std::size_t kCoreAxons = 512;

// Core header; read as a little-endian word it is the first data word of the core-configuration
// command.
struct ConfCoreCmdHdrPacket {
    std::array<uint8_t, 4> bytes{};

    static constexpr ConfCoreCmdHdrPacket FromWord(uint32_t word) {
        return {bit_field::FromWord<4>(word)};
    }
    constexpr uint32_t Word() const { return static_cast<uint32_t>(bit_field::ToWord(bytes)); }

    constexpr uint32_t type() const { return bit_field::Get<0, 4>(bytes); }
    constexpr uint32_t attempt_timeout() const { return bit_field::Get<8, 16>(bytes); }
    constexpr bool core_on() const { return bit_field::Get<24, 1>(bytes); }
    constexpr bool north_enable() const { return bit_field::Get<25, 1>(bytes); }
    constexpr bool south_enable() const { return bit_field::Get<26, 1>(bytes); }
    constexpr bool west_enable() const { return bit_field::Get<27, 1>(bytes); }
    constexpr bool east_enable() const { return bit_field::Get<28, 1>(bytes); }
    constexpr void set_type(uint32_t v) { bit_field::Set<0, 4>(bytes, v); }
    constexpr void set_attempt_timeout(uint32_t v) { bit_field::Set<8, 16>(bytes, v); }
    constexpr void set_core_on(bool v) { bit_field::Set<24, 1>(bytes, v); }
    constexpr void set_north_enable(bool v) { bit_field::Set<25, 1>(bytes, v); }
    constexpr void set_south_enable(bool v) { bit_field::Set<26, 1>(bytes, v); }
    constexpr void set_west_enable(bool v) { bit_field::Set<27, 1>(bytes, v); }
    constexpr void set_east_enable(bool v) { bit_field::Set<28, 1>(bytes, v); }

    friend constexpr bool operator==(const ConfCoreCmdHdrPacket&,
                                     const ConfCoreCmdHdrPacket&) = default;
};
static_assert(sizeof(ConfCoreCmdHdrPacket) == 4 && alignof(ConfCoreCmdHdrPacket) == 1);

// Routing of one core: where each axon's spikes are passed on and what each neuron sends.
struct CoreConfiguration {
    std::array<SpikeTarget, kCoreAxons> axon_resend{};
    std::array<NeuronTargets, kCoreNeurons> targets{};

    friend constexpr bool operator==(const CoreConfiguration&, const CoreConfiguration&) = default;
};
static_assert(sizeof(CoreConfiguration) == 10240 && alignof(CoreConfiguration) == 1);

// Parameters of one neuron and the two-bit synapse types of its 512 axons.
struct NeuronConfiguration {
    std::array<uint8_t, 144> bytes{};

    // Operation code k (0..3) for spikes of sign 0: low nibble of byte k/2 for even k.
    constexpr uint32_t ps_cop(std::size_t k) const { return Nibble(k); }
    // The same for spikes of sign 1, in bytes 2-3.
    constexpr uint32_t ns_cop(std::size_t k) const { return Nibble(4 + k); }
    constexpr uint32_t arg(std::size_t k) const { return bytes[4 + k]; }
    constexpr int32_t leak() const { return bit_field::GetSigned<64, 16>(bytes); }
    constexpr uint32_t ath() const { return bit_field::Get<80, 16>(bytes); }
    constexpr uint32_t bth() const { return bit_field::Get<96, 16>(bytes); }
    constexpr uint32_t reset_value() const { return bit_field::Get<112, 16>(bytes); }
    // Synapse type of axon i: bits 2(i mod 4) and 2(i mod 4)+1 of byte 16 + i/4.
    constexpr uint32_t synapse_type(std::size_t i) const {
        return (bytes[16 + i / 4] >> (2 * (i % 4))) & 0x3u;
    }

    constexpr void set_ps_cop(std::size_t k, uint32_t v) { SetNibble(k, v); }
    constexpr void set_ns_cop(std::size_t k, uint32_t v) { SetNibble(4 + k, v); }
    constexpr void set_arg(std::size_t k, uint32_t v) { bytes[4 + k] = static_cast<uint8_t>(v); }
    constexpr void set_leak(int32_t v) { bit_field::Set<64, 16>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_ath(uint32_t v) { bit_field::Set<80, 16>(bytes, v); }
    constexpr void set_bth(uint32_t v) { bit_field::Set<96, 16>(bytes, v); }
    constexpr void set_reset_value(uint32_t v) { bit_field::Set<112, 16>(bytes, v); }
    constexpr void set_synapse_type(std::size_t i, uint32_t v) {
        const unsigned shift = 2 * (i % 4);
        uint8_t& byte = bytes[16 + i / 4];
        byte = static_cast<uint8_t>((byte & ~(0x3u << shift)) | ((v & 0x3u) << shift));
    }

    friend constexpr bool operator==(const NeuronConfiguration&,
                                     const NeuronConfiguration&) = default;

private:
    // Nibble n of the record: low nibble of byte n/2 for even n, high nibble for odd n.
    constexpr uint32_t Nibble(std::size_t n) const {
        return (bytes[n / 2] >> (4 * (n % 2))) & 0xFu;
    }
    constexpr void SetNibble(std::size_t n, uint32_t v) {
        const unsigned shift = 4 * (n % 2);
        uint8_t& byte = bytes[n / 2];
        byte = static_cast<uint8_t>((byte & ~(0xFu << shift)) | ((v & 0xFu) << shift));
    }
};
static_assert(sizeof(NeuronConfiguration) == 144 && alignof(NeuronConfiguration) == 1);

// A core's whole configuration in one block, the form of a direct load into a golden-model core.
struct CoreConfigurationDirectLoad {
    struct Neuron {
        NeuronConfiguration ncfg;
        NeuronTargets targets;
        friend constexpr bool operator==(const Neuron&, const Neuron&) = default;
    };

    std::array<SpikeTarget, kCoreAxons> axon_resend{};
    std::array<Neuron, kCoreNeurons> neurons{};
    ConfCoreCmdHdrPacket hdr;

    friend constexpr bool operator==(const CoreConfigurationDirectLoad&,
                                     const CoreConfigurationDirectLoad&) = default;
};
static_assert(sizeof(CoreConfigurationDirectLoad::Neuron) == 160);
static_assert(sizeof(CoreConfigurationDirectLoad) == 83972 &&
              alignof(CoreConfigurationDirectLoad) == 1);

std::ostream& operator<<(std::ostream& out, const ConfCoreCmdHdrPacket& hdr);
std::ostream& operator<<(std::ostream& out, const CoreConfiguration& cfg);
std::ostream& operator<<(std::ostream& out, const NeuronConfiguration& cfg);

}  // namespace velk
