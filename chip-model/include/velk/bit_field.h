#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Packed little-endian bit fields: bit n of a record is bit n % 8 of byte n / 8. Positions are
// template arguments, so each access compiles to a few shifts and masks.
namespace velk::bit_field {

template <unsigned First, unsigned Width, std::size_t N>
constexpr uint32_t Get(const std::array<uint8_t, N>& bytes) {
    static_assert(Width >= 1 && Width <= 32 && First + Width <= N * 8);
    constexpr unsigned first_byte = First / 8;
    constexpr unsigned last_byte = (First + Width - 1) / 8;
    uint64_t word = 0;
    for (unsigned i = first_byte; i <= last_byte; ++i) {
        word |= uint64_t{bytes[i]} << (8 * (i - first_byte));
    }
    return static_cast<uint32_t>((word >> (First % 8)) & ((uint64_t{1} << Width) - 1));
}

// Two's complement in the field's own width, sign-extended.
template <unsigned First, unsigned Width, std::size_t N>
constexpr int32_t GetSigned(const std::array<uint8_t, N>& bytes) {
    const uint32_t raw = Get<First, Width>(bytes);
    const uint32_t sign = uint32_t{1} << (Width - 1);
    return static_cast<int32_t>(raw ^ sign) - static_cast<int32_t>(sign);
}

// Stores the low Width bits of value; the other bits of the record are kept.
template <unsigned First, unsigned Width, std::size_t N>
constexpr void Set(std::array<uint8_t, N>& bytes, uint32_t value) {
    static_assert(Width >= 1 && Width <= 32 && First + Width <= N * 8);
    constexpr unsigned first_byte = First / 8;
    constexpr unsigned last_byte = (First + Width - 1) / 8;
    constexpr uint64_t mask = ((uint64_t{1} << Width) - 1) << (First % 8);
    const uint64_t shifted = (uint64_t{value} << (First % 8)) & mask;
    for (unsigned i = first_byte; i <= last_byte; ++i) {
        const unsigned shift = 8 * (i - first_byte);
        const auto keep = static_cast<uint8_t>(~(mask >> shift));
        bytes[i] = static_cast<uint8_t>((bytes[i] & keep) | (shifted >> shift));
    }
}

template <std::size_t N>
constexpr uint64_t ToWord(const std::array<uint8_t, N>& bytes) {
    static_assert(N <= 8);
    uint64_t word = 0;
    for (std::size_t i = 0; i < N; ++i) word |= uint64_t{bytes[i]} << (8 * i);
    return word;
}

template <std::size_t N>
constexpr std::array<uint8_t, N> FromWord(uint64_t word) {
    static_assert(N <= 8);
    std::array<uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
    return bytes;
}

}  // namespace velk::bit_field
