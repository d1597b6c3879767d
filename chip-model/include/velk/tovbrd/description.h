#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include <velk/bit_field.h>
#include <velk/nnhw/velk.h>

namespace velk::tovbrd {

// Profile of the board's FPGA.
struct MiProfile {
    std::array<uint8_t, 8> bytes{};

    constexpr uint32_t major() const { return bit_field::Get<4, 4>(bytes); }
    constexpr uint32_t minor() const { return bit_field::Get<8, 4>(bytes); }
    constexpr uint32_t build() const { return bit_field::Get<12, 12>(bytes); }
    // Bit k: port k of the first module is present.
    constexpr uint32_t presence_port_mask() const { return bytes[3]; }
    constexpr std::array<char, 4> magic() const {
        return {static_cast<char>(bytes[4]), static_cast<char>(bytes[5]),
                static_cast<char>(bytes[6]), static_cast<char>(bytes[7])};
    }
    constexpr void set_major(uint32_t v) { bit_field::Set<4, 4>(bytes, v); }
    constexpr void set_minor(uint32_t v) { bit_field::Set<8, 4>(bytes, v); }
    constexpr void set_build(uint32_t v) { bit_field::Set<12, 12>(bytes, v); }
    constexpr void set_presence_port_mask(uint32_t v) { bytes[3] = static_cast<uint8_t>(v); }
    constexpr void set_magic(const std::array<char, 4>& v) {
        for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(v[i]);
    }

    friend constexpr bool operator==(const MiProfile&, const MiProfile&) = default;
};
static_assert(sizeof(MiProfile) == 8 && alignof(MiProfile) == 1);

// One board: its modules, the controller and FPGA profiles and its supply voltage.
class Description {
public:
    struct CyFxProfile {
        uint8_t major = 0;
        uint8_t minor = 0;
        uint8_t micro = 0;
        uint8_t build = 0;
        friend bool operator==(const CyFxProfile&, const CyFxProfile&) = default;
    };

    // Sets the defaults of the listed module types on the modules that exist.
    void Init(const std::initializer_list<nnhw::Velk::Type>& types);
    // Writes the JSON file; a file that cannot be written makes the JSON library's error
    // propagate.
    void WriteDescriptionToFile(const char* path);
    // Reads the JSON file into the existing modules. Every failure is collected; if any, nothing
    // is changed and quorl::ExcError -2 is thrown with the collected text (also written to
    // standard output when `verbose`).
    void ReadDescriptionFromFile(const char* path, bool verbose);

    friend bool operator==(const Description&, const Description&) = default;

    std::vector<nnhw::Velk> modules;
    CyFxProfile cyfx_profile;
    MiProfile fpga_profile;
    float vcco = 0;
};

boost::property_tree::ptree& operator<<(boost::property_tree::ptree& node,
                                        const Description::CyFxProfile& profile);
boost::property_tree::ptree& operator<<(boost::property_tree::ptree& node,
                                        const MiProfile& profile);
const boost::property_tree::ptree& operator>>(const boost::property_tree::ptree& node,
                                              Description::CyFxProfile& profile);
const boost::property_tree::ptree& operator>>(const boost::property_tree::ptree& node,
                                              MiProfile& profile);

}  // namespace velk::tovbrd
