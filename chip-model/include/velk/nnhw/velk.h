#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include <velk/nnhw/core.h>

namespace velk::nnhw {

// A port of a board module, covering the core columns `first` to `last` of the module.
struct VelkPort {
    uint8_t type = 0;  // 0 no port, 1 board port that links modules
    uint8_t terminator_value = 0;
    uint16_t first = 0;
    uint16_t last = 0;

    friend bool operator==(const VelkPort&, const VelkPort&) = default;
};
static_assert(sizeof(VelkPort) == 6);

// One chip: a grid of cores, row-major.
struct VelkChip {
    std::vector<VelkCore> cores;
    int32_t rows = 0;
    int32_t cols = 0;

    friend bool operator==(const VelkChip&, const VelkChip&) = default;
};

// One board module: a grid of chips, its ports, supply voltages and a message text. Ports 0-7
// face the module above, ports 10-17 the module below; port 17 - j lies opposite port j of the
// next module.
struct Velk {
    enum class Type : uint32_t {
        None = 0,
        Board212 = 212,
        Board311 = 311,
        Board312 = 312,
        Board313 = 313,
        Board314 = 314
    };
    static constexpr std::size_t kMessageSize = 128;

    std::vector<VelkChip> chips;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<VelkPort> ports;
    Type type = Type::None;
    float vcci = 0;
    float vcco = 0;
    float vccaux = 0;
    std::array<char, kMessageSize> msg{};

    friend bool operator==(const Velk&, const Velk&) = default;
};

// A module read from a description file spans at most this many rows and this many columns
// of cores when laid out as one grid, and of chips in its chip grid: far above any board (a
// type-212 module is 4 x 32 cores) and small enough that building its grid stays cheap. The
// reader refuses larger modules and chips.
inline constexpr int64_t kMaxModuleCoreRows = 256;
inline constexpr int64_t kMaxModuleCoreCols = 256;

// Rows and columns of cores of a module laid out as one grid, counted wide so that no chip
// sizes can overflow them.
struct CoreGridSize {
    int64_t rows = 0;
    int64_t cols = 0;
};
CoreGridSize FlatSize(const Velk& module);

// A module laid out as one core grid.
struct FlatVelk {
    std::vector<Core> cores;
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t row_offset = -1;  // first grid row of the module; -1 while not placed
    int32_t col_offset = 0;

    FlatVelk& operator=(const Velk& module);
};

// Property-tree forms of the records; a reader that fails throws std::runtime_error whose text
// lists every key that failed.
boost::property_tree::ptree& operator<<(boost::property_tree::ptree& node, const VelkCore& core);
boost::property_tree::ptree& operator<<(boost::property_tree::ptree& node, const VelkPort& port);
boost::property_tree::ptree& operator<<(boost::property_tree::ptree& node, const VelkChip& chip);
boost::property_tree::ptree& operator<<(boost::property_tree::ptree& node, const Velk& module);
const boost::property_tree::ptree& operator>>(const boost::property_tree::ptree& node,
                                              VelkCore& core);
const boost::property_tree::ptree& operator>>(const boost::property_tree::ptree& node,
                                              VelkPort& port);
const boost::property_tree::ptree& operator>>(const boost::property_tree::ptree& node,
                                              VelkChip& chip);
const boost::property_tree::ptree& operator>>(const boost::property_tree::ptree& node,
                                              Velk& module);

}  // namespace velk::nnhw
