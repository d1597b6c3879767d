#pragma once

#include <cstdint>

namespace velk {

// Row and column numbers are distinct types so that one cannot be passed for the other; both
// read as plain integers.
struct row_t {
    int32_t value = 0;
    constexpr row_t() = default;
    constexpr explicit row_t(int32_t v) : value(v) {}
    constexpr operator int32_t() const { return value; }
};

struct col_t {
    int32_t value = 0;
    constexpr col_t() = default;
    constexpr explicit col_t(int32_t v) : value(v) {}
    constexpr operator int32_t() const { return value; }
};

// A grid position, or an offset between two. Row 0 is the north edge (rows grow southward),
// column 0 the east edge (columns grow westward).
struct CoreAdr {
    row_t row;
    col_t col;

    friend constexpr bool operator==(const CoreAdr& a, const CoreAdr& b) {
        return a.row.value == b.row.value && a.col.value == b.col.value;
    }
};

enum class PortSide : uint32_t { North = 0, South = 1, West = 2, East = 3 };

}  // namespace velk
