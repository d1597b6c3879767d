#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <velk/core_adr.h>
#include <velk/nnhw/core.h>

namespace velk::nnhw {

// Frees a cell as what it was allocated as, whatever its `type` field says now, so a record
// whose type was changed after allocation is never freed or copied as the wrong size.
struct CoreDeleter {
    bool full_core = false;
    void operator()(Core* core) const {
        if (full_core) {
            delete static_cast<ZorbyCore*>(core);
        } else {
            delete core;
        }
    }
};
using CorePtr = std::unique_ptr<Core, CoreDeleter>;

// Cells of a grid, row-major: cell (r, c) is cores[r * cols + c].
class CoreMatrix {
public:
    CoreMatrix() = default;
    CoreMatrix(const CoreMatrix& other);
    CoreMatrix(CoreMatrix&& other) noexcept;
    CoreMatrix& operator=(const CoreMatrix& other);
    CoreMatrix& operator=(CoreMatrix&& other) noexcept;
    ~CoreMatrix() = default;

    // Replaces cell (row, col) with a new record: a full core for type 1 (its configuration
    // zeroed), a default dummy core for any other type. Coordinates are not checked.
    Core* InitCore(row_t row, col_t col, Core::Type type);
    // As above with the core's type, then copies its `bits`.
    Core* InitCore(row_t row, col_t col, const Core& core);
    // As above with the description core's type, then takes its three flags.
    Core* InitCore(row_t row, col_t col, const VelkCore& core);

    // The full record of a cell, or null when the cell holds no full core of type 1.
    static ZorbyCore* AsZorby(const CorePtr& cell);

    // Image of rows, cols and the cells (see Structure for the whole image).
    std::size_t BinSize() const;
    // Throws quorl::Error -2 for a cell whose type the image cannot hold.
    std::size_t ToBin(char* buffer) const;
    // Reads at most `length` bytes; a corrupt image throws quorl::Error -9 "FILE CORRUPTED" and
    // leaves the matrix unchanged. Returns the bytes consumed.
    std::size_t FromBin(const char* buffer, std::size_t length);

    std::vector<CorePtr> cores;
    int32_t rows = 0;
    int32_t cols = 0;
};

}  // namespace velk::nnhw
