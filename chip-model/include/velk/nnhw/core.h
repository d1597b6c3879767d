#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <ostream>
#include <type_traits>

#include <velk/bit_field.h>
#include <velk/core_adr.h>
#include <velk/core_configuration.h>

namespace velk::nnhw {

// A core as a board description lists it: three flags and the core type in 16 bits.
struct VelkCore {
    std::array<uint8_t, 2> bytes{};

    static constexpr VelkCore FromWord(uint16_t word) { return {bit_field::FromWord<2>(word)}; }
    constexpr uint16_t Word() const { return static_cast<uint16_t>(bit_field::ToWord(bytes)); }

    constexpr bool is_active() const { return bit_field::Get<0, 1>(bytes); }
    constexpr bool is_alive() const { return bit_field::Get<1, 1>(bytes); }
    constexpr bool is_used() const { return bit_field::Get<2, 1>(bytes); }
    constexpr uint32_t type() const { return bit_field::Get<3, 13>(bytes); }
    constexpr void set_is_active(bool v) { bit_field::Set<0, 1>(bytes, v); }
    constexpr void set_is_alive(bool v) { bit_field::Set<1, 1>(bytes, v); }
    constexpr void set_is_used(bool v) { bit_field::Set<2, 1>(bytes, v); }
    constexpr void set_type(uint32_t v) { bit_field::Set<3, 13>(bytes, v); }

    friend constexpr bool operator==(const VelkCore&, const VelkCore&) = default;
};
static_assert(sizeof(VelkCore) == 2 && alignof(VelkCore) == 1);

// The short record of a grid cell; its 8 bytes are also its image.
struct Core {
    enum class Type : uint32_t { Dummy = 0, Zorby = 1 };

    // No flag set, no side open, the link type of every side 1.
    static constexpr uint32_t kDefaultBits = 0x00088880;
    static constexpr uint32_t kActiveBit = 1u << 0;
    static constexpr uint32_t kAliveBit = 1u << 1;
    static constexpr uint32_t kUsedBit = 1u << 2;
    static constexpr uint32_t kFlagBits = kActiveBit | kAliveBit | kUsedBit;
    // Bit of `bits` that marks a side of the core as open.
    static constexpr uint32_t SideOpenBit(PortSide side) {
        return 1u << (3 + static_cast<uint32_t>(side));
    }
    // Link type of a side of the core: 1 by default, 2 on a chip boundary.
    static constexpr uint32_t kLinkTypeDefault = 1;
    static constexpr uint32_t kLinkTypeChipBoundary = 2;

    Type type = Type::Dummy;
    uint32_t bits = kDefaultBits;

    constexpr void FillDefault() {
        type = Type::Dummy;
        bits = kDefaultBits;
    }
    constexpr uint32_t LinkType(PortSide side) const { return (bits >> LinkShift(side)) & 0xFu; }
    constexpr void SetLinkType(PortSide side, uint32_t link_type) {
        bits = (bits & ~(0xFu << LinkShift(side))) | ((link_type & 0xFu) << LinkShift(side));
    }
    // Takes the type and the three flags of a board description's core; other bits stay.
    constexpr void fromVelk(const VelkCore& velk) {
        type = static_cast<Type>(velk.type());
        bits = (bits & ~kFlagBits) | (velk.Word() & kFlagBits);
    }
    constexpr VelkCore toVelk() const {
        return VelkCore::FromWord(
            static_cast<uint16_t>((static_cast<uint32_t>(type) << 3) | (bits & kFlagBits)));
    }

    friend constexpr bool operator==(const Core&, const Core&) = default;

private:
    static constexpr uint32_t LinkShift(PortSide side) {
        return 7 + 4 * static_cast<uint32_t>(side);
    }
};
static_assert(sizeof(Core) == 8);
// Cell records are copied into the image byte for byte.
static_assert(std::endian::native == std::endian::little);

// A full core: the short record followed by the core's whole configuration.
struct ZorbyCore : Core {
    ZorbyCore() : Core{Type::Zorby, kDefaultBits} {}

    ConfCoreCmdHdrPacket hdr;
    CoreConfiguration ccfg;
    std::array<NeuronConfiguration, kCoreNeurons> ncfg{};
};
static_assert(sizeof(ZorbyCore) == 83980);
static_assert(std::is_trivially_copyable_v<ZorbyCore> && std::is_trivially_copyable_v<Core>);

std::ostream& operator<<(std::ostream& out, const Core& core);
std::ostream& operator<<(std::ostream& out, const ZorbyCore& core);

}  // namespace velk::nnhw
