#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include <velk/bit_field.h>

namespace velk {

// The 40 bits of a chip-to-chip packet. Every kind keeps the port line in bits 0-3; the kind
// views below read the other bits and convert to and from Chip2ChipPacket by copying the bytes.
struct PacketWord {
    std::array<uint8_t, 5> bytes{};

    constexpr uint64_t Word() const { return bit_field::ToWord(bytes); }
    constexpr void SetWord(uint64_t word) { bytes = bit_field::FromWord<5>(word); }

    constexpr uint32_t line() const { return bit_field::Get<0, 4>(bytes); }
    constexpr void set_line(uint32_t v) { bit_field::Set<0, 4>(bytes, v); }

    friend constexpr bool operator==(const PacketWord&, const PacketWord&) = default;
};
static_assert(sizeof(PacketWord) == 5 && alignof(PacketWord) == 1);

struct Chip2ChipPacket : PacketWord {
    enum class Type : uint8_t {
        Spike = 0,
        Ns = 1,
        CfgPath = 2,
        CfgRem = 3,
        CfgRst = 4,
        McastPath = 5,
        CfgData = 6,
        CfgCcf = 7
    };

    constexpr Chip2ChipPacket() = default;
    // Any kind view converts to the packet it interprets.
    constexpr Chip2ChipPacket(const PacketWord& word) : PacketWord(word) {}

    // The kind, read from byte 4 by the chip's rule (first matching test wins).
    constexpr Type GetType() const {
        const uint8_t top = bytes[4];
        if ((top & 0x20) == 0) return Type::Spike;
        if ((top & 0x30) == 0x20) return Type::Ns;
        if ((top & 0xF0) == 0x30) return Type::CfgData;
        switch (top & 0xFE) {
            case 0x70:
                return Type::CfgPath;
            case 0x72:
                return Type::McastPath;
            case 0x76:
                return Type::CfgRem;
            case 0x78:
                return Type::CfgRst;
            default:
                return Type::CfgCcf;
        }
    }

    // Writes " " and the kind name, then the fields of that kind; no newline.
    std::ostream& Print(std::ostream& out) const;
};
static_assert(sizeof(Chip2ChipPacket) == 5 && alignof(Chip2ChipPacket) == 1);

struct Chip2ChipSpike : PacketWord {
    constexpr Chip2ChipSpike() = default;
    constexpr explicit Chip2ChipSpike(const PacketWord& word) : PacketWord(word) {}

    constexpr int32_t dx() const { return bit_field::GetSigned<4, 9>(bytes); }
    constexpr int32_t dy() const { return bit_field::GetSigned<13, 9>(bytes); }
    constexpr uint32_t axon() const { return bit_field::Get<22, 9>(bytes); }
    // Absolute delivery tick mod 32.
    constexpr uint32_t dt() const { return bit_field::Get<31, 5>(bytes); }
    constexpr uint32_t sign() const { return bit_field::Get<36, 1>(bytes); }
    constexpr uint32_t attempts() const { return bit_field::Get<38, 2>(bytes); }
    constexpr void set_dx(int32_t v) { bit_field::Set<4, 9>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_dy(int32_t v) { bit_field::Set<13, 9>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_axon(uint32_t v) { bit_field::Set<22, 9>(bytes, v); }
    constexpr void set_dt(uint32_t v) { bit_field::Set<31, 5>(bytes, v); }
    constexpr void set_sign(uint32_t v) { bit_field::Set<36, 1>(bytes, v); }
    constexpr void set_attempts(uint32_t v) { bit_field::Set<38, 2>(bytes, v); }
};
static_assert(sizeof(Chip2ChipSpike) == 5);

// Delivery tick of a spike sent to a target with delay `target_dt` at tick `tick`: the chip
// counts ticks modulo 32.
constexpr uint32_t SpikeDeliveryTick(uint32_t target_dt, uint32_t tick) {
    return (target_dt + tick) % 32;
}

struct Chip2ChipNeuronState : PacketWord {
    // A packet built from scratch carries the kind bits 36 = 0, 37 = 1.
    constexpr Chip2ChipNeuronState() { bytes[4] = 0x20; }
    constexpr explicit Chip2ChipNeuronState(const PacketWord& word) : PacketWord(word) {}

    constexpr int32_t dx() const { return bit_field::GetSigned<4, 3>(bytes); }
    constexpr int32_t dy() const { return bit_field::GetSigned<13, 4>(bytes); }
    constexpr uint32_t neuron() const { return bit_field::Get<22, 9>(bytes); }
    constexpr uint32_t attempts() const { return bit_field::Get<38, 2>(bytes); }
    // The 16-bit state value is spread over four bit ranges of the packet.
    constexpr int16_t ns() const {
        const uint32_t value = bit_field::Get<7, 6>(bytes) | bit_field::Get<17, 5>(bytes) << 6 |
                               bit_field::Get<31, 1>(bytes) << 11 |
                               bit_field::Get<32, 4>(bytes) << 12;
        return static_cast<int16_t>(value);
    }
    constexpr void set_dx(int32_t v) { bit_field::Set<4, 3>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_dy(int32_t v) { bit_field::Set<13, 4>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_neuron(uint32_t v) { bit_field::Set<22, 9>(bytes, v); }
    constexpr void set_attempts(uint32_t v) { bit_field::Set<38, 2>(bytes, v); }
    constexpr void set_ns(int16_t v) {
        const auto value = static_cast<uint16_t>(v);
        bit_field::Set<7, 6>(bytes, value);
        bit_field::Set<17, 5>(bytes, value >> 6);
        bit_field::Set<31, 1>(bytes, value >> 11);
        bit_field::Set<32, 4>(bytes, value >> 12);
    }
};
static_assert(sizeof(Chip2ChipNeuronState) == 5);

struct Chip2ChipCfgData : PacketWord {
    constexpr Chip2ChipCfgData() { bytes[4] = 0x30; }
    constexpr explicit Chip2ChipCfgData(const PacketWord& word) : PacketWord(word) {}

    constexpr uint32_t data() const { return bit_field::Get<4, 32>(bytes); }
    constexpr void set_data(uint32_t v) { bit_field::Set<4, 32>(bytes, v); }
};
static_assert(sizeof(Chip2ChipCfgData) == 5);

// The path kinds share one layout: 14-bit signed offsets and a kind code in byte 4.
template <uint8_t KindCode>
struct Chip2ChipPathWord : PacketWord {
    constexpr Chip2ChipPathWord() { bytes[4] = KindCode; }
    constexpr explicit Chip2ChipPathWord(const PacketWord& word) : PacketWord(word) {}

    constexpr int32_t dx() const { return bit_field::GetSigned<4, 14>(bytes); }
    constexpr int32_t dy() const { return bit_field::GetSigned<18, 14>(bytes); }
    constexpr void set_dx(int32_t v) { bit_field::Set<4, 14>(bytes, static_cast<uint32_t>(v)); }
    constexpr void set_dy(int32_t v) { bit_field::Set<18, 14>(bytes, static_cast<uint32_t>(v)); }
};

struct Chip2ChipCfgPath : Chip2ChipPathWord<0x70> {
    using Chip2ChipPathWord::Chip2ChipPathWord;
};
struct Chip2ChipMcastPath : Chip2ChipPathWord<0x72> {
    using Chip2ChipPathWord::Chip2ChipPathWord;
};
struct Chip2ChipRstPath : Chip2ChipPathWord<0x78> {
    using Chip2ChipPathWord::Chip2ChipPathWord;
};
struct Chip2ChipCfgCoreConfiguredFlag : Chip2ChipPathWord<0x74> {
    using Chip2ChipPathWord::Chip2ChipPathWord;

    constexpr uint32_t configured() const { return bit_field::Get<32, 1>(bytes); }
    constexpr void set_configured(uint32_t v) { bit_field::Set<32, 1>(bytes, v); }
};
static_assert(sizeof(Chip2ChipCfgCoreConfiguredFlag) == 5);

// CfgRem carries only its line; bits 4-31 are not interpreted.
struct Chip2ChipRemPath : PacketWord {
    static constexpr uint8_t kKindCode = 0x76;

    constexpr Chip2ChipRemPath() { bytes[4] = kKindCode; }
    constexpr explicit Chip2ChipRemPath(const PacketWord& word) : PacketWord(word) {}
};

// A packet in flight between cores and ports.
struct SmdPacketInfo {
    enum class Type : uint8_t { Normal = 0, Suspend = 1, Resume = 2, Corrupted = 3 };

    Chip2ChipPacket packet;
    Type type = Type::Normal;

    // Writes " type: ", the type name, " super::" and the packet's text.
    std::ostream& Print(std::ostream& out) const;
};
static_assert(sizeof(SmdPacketInfo) == 6 && alignof(SmdPacketInfo) == 1);

// A packet with the index of the grid port it passes through; stored as these 9 bytes in packet
// files.
struct ScenarioPacket {
    Chip2ChipPacket packet;
    std::array<uint8_t, 4> port_bytes{};

    constexpr uint32_t port() const { return static_cast<uint32_t>(bit_field::ToWord(port_bytes)); }
    constexpr void set_port(uint32_t v) { port_bytes = bit_field::FromWord<4>(v); }

    friend constexpr bool operator==(const ScenarioPacket&, const ScenarioPacket&) = default;
};
static_assert(sizeof(ScenarioPacket) == 9 && alignof(ScenarioPacket) == 1);

std::ostream& operator<<(std::ostream& out, Chip2ChipSpike packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipNeuronState packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipCfgData packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipCfgPath packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipMcastPath packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipRstPath packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipRemPath packet);
std::ostream& operator<<(std::ostream& out, Chip2ChipCfgCoreConfiguredFlag packet);

}  // namespace velk
