/*
 * Flattens a module's grid of chips into one grid of cores. ExtentsOf gives each chip row the
 * height of its tallest chip and each chip column the width of its widest chip. FlatSize sums
 * those extents. FlatVelk::operator= lays each chip at the top-left of its slot, fills the rest of
 * the slot with dummy cores, and marks each chip's edge cores with chip-boundary link types. A
 * negative chip-grid count is treated as zero.
 */
#include <algorithm>
#include <numeric>

#include <velk/nnhw/velk.h>

namespace velk::nnhw {
namespace {

// Chips are stored row-major with module.cols per row. An index past the stored chips yields
// nullptr, so a short chips vector reads as missing chips rather than as an out-of-range access.
const VelkChip* ChipAt(const Velk& module, int32_t r, int32_t c) {
    const std::size_t index = static_cast<std::size_t>(r) * std::max(module.cols, 0) + c;
    return index < module.chips.size() ? &module.chips[index] : nullptr;
}

// Each chip row is as tall as its tallest chip, each chip column as wide as its widest.
struct Extents {
    std::vector<int32_t> heights;
    std::vector<int32_t> widths;
};

Extents ExtentsOf(const Velk& module) {
    const int32_t chip_rows = std::max(module.rows, 0);
    const int32_t chip_cols = std::max(module.cols, 0);
    // Missing chips add nothing, so a chip row with no chips has height 0 and takes no flat rows.
    Extents extents{std::vector<int32_t>(chip_rows, 0), std::vector<int32_t>(chip_cols, 0)};
    for (int32_t r = 0; r < chip_rows; ++r) {
        for (int32_t c = 0; c < chip_cols; ++c) {
            if (const VelkChip* chip = ChipAt(module, r, c)) {
                extents.heights[r] = std::max(extents.heights[r], chip->rows);
                extents.widths[c] = std::max(extents.widths[c], chip->cols);
            }
        }
    }
    return extents;
}

}  // namespace

// Example: chip row 0 holds chips of 2 and 4 rows and chip row 1 holds chips of 3 rows, so heights
// are {4,3} and the flat grid has 7 rows. The sums are taken in 64 bits.
CoreGridSize FlatSize(const Velk& module) {
    const Extents extents = ExtentsOf(module);
    return {std::accumulate(extents.heights.begin(), extents.heights.end(), int64_t{0}),
            std::accumulate(extents.widths.begin(), extents.widths.end(), int64_t{0})};
}

FlatVelk& FlatVelk::operator=(const Velk& module) {
    const int32_t chip_rows = std::max(module.rows, 0);
    const int32_t chip_cols = std::max(module.cols, 0);
    const Extents extents = ExtentsOf(module);
    const std::vector<int32_t>& heights = extents.heights;
    const std::vector<int32_t>& widths = extents.widths;
    rows = std::accumulate(heights.begin(), heights.end(), 0);
    cols = std::accumulate(widths.begin(), widths.end(), 0);
    // Cores are row-major with cols per row. The slots tile the grid exactly, so the loops below
    // write every cell.
    cores.resize(static_cast<std::size_t>(rows) * cols);

    // row_start and col_start give the flat position of the top-left cell of the current chip
    // slot.
    int32_t row_start = 0;
    for (int32_t r = 0; r < chip_rows; ++r) {
        int32_t col_start = 0;
        for (int32_t c = 0; c < chip_cols; ++c) {
            const VelkChip* chip = ChipAt(module, r, c);
            // The whole slot is walked, not just the chip, so that the padding cells are also
            // written.
            for (int32_t i = 0; i < heights[r]; ++i) {
                for (int32_t j = 0; j < widths[c]; ++j) {
                    Core& cell =
                        cores[static_cast<std::size_t>(row_start + i) * cols + col_start + j];
                    // A cell is covered only when the chip exists, the cell lies inside the chip's
                    // declared size, and the cell's index falls inside the chip's cores vector.
                    const bool covered =
                        chip != nullptr && i < chip->rows && j < chip->cols &&
                        static_cast<std::size_t>(i) * chip->cols + j < chip->cores.size();
                    // For a dummy cell, only the type and the flag bits are reset.
                    if (!covered) {
                        cell.type = Core::Type::Dummy;
                        cell.bits &= ~Core::kFlagBits;
                        continue;
                    }
                    cell.fromVelk(chip->cores[static_cast<std::size_t>(i) * chip->cols + j]);
                    // Example: a 2x3 chip in a 4x3 slot fills slot rows 0-1, with row 0 on the
                    // North boundary and row 1 on the South boundary, and slot rows 2-3 become
                    // dummies. Column 0 is the chip's East edge and column 2 its West edge.
                    if (i == 0) cell.SetLinkType(PortSide::North, Core::kLinkTypeChipBoundary);
                    if (i == chip->rows - 1)
                        cell.SetLinkType(PortSide::South, Core::kLinkTypeChipBoundary);
                    if (j == 0) cell.SetLinkType(PortSide::East, Core::kLinkTypeChipBoundary);
                    if (j == chip->cols - 1)
                        cell.SetLinkType(PortSide::West, Core::kLinkTypeChipBoundary);
                }
            }
            col_start += widths[c];
        }
        row_start += heights[r];
    }
    return *this;
}

}  // namespace velk::nnhw
