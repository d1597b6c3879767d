/*
 * Produces orderings of every cell address in a rows by cols grid, each a vector of rows*cols
 * positions. plain_core_positions cuts the grid into blocks of at most 4 columns and 8 rows and
 * visits the row blocks in order. It crosses the column blocks alternately left to right and right
 * to left, snaking through each block with walk_block. chip_core_positions needs a grid of whole 4
 * by 4 chips and snakes through the chips one row of chips at a time.
 */
#include <algorithm>

#include <snn/core_positioning.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

constexpr int32_t kBlockCols = 4;
constexpr int32_t kBlockRows = 8;
constexpr int32_t kChipSide = 4;

// Block widths: 4s, with a remainder of 2 or 3 at the end; a remainder of 1 becomes 3, 2.
std::vector<int32_t> column_block_widths(int32_t cols) {
    // Example: cols 9 gives n 3 and widths {4, 4}; the leftover 1 turns the last 4 into 3, and the
    // missing 2 is pushed, giving {4, 3, 2}. Fewer than 4 columns give one block, {0} for zero.
    const int32_t n = cols / kBlockCols + 1;
    if (n == 1) return {cols};
    std::vector<int32_t> widths(n - 1, kBlockCols);
    if (cols % kBlockCols == 1) widths[n - 2] = 3;
    int32_t used = 0;
    for (const int32_t w : widths) used += w;
    if (cols - used != 0) widths.push_back(cols - used);
    return widths;
}

// Block heights: 8s, with a remainder of 4 to 7 at the end; a remainder r of 1 to 3 becomes
// r + 4, 4.
std::vector<int32_t> row_block_heights(int32_t rows) {
    // Example: rows 10 gives {8}; remainder 2 turns it into 6, and the missing 4 is pushed, giving
    // {6, 4}. Zero rows give no block, so the ordering is empty.
    const int32_t m = rows / kBlockRows + 1;
    if (m == 1) return rows == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{rows};
    std::vector<int32_t> heights(m - 1, kBlockRows);
    const int32_t remainder = rows % kBlockRows;
    if (remainder >= 1 && remainder <= 3) heights[m - 2] = remainder + 4;
    int32_t used = 0;
    for (const int32_t h : heights) used += h;
    if (rows - used != 0) heights.push_back(rows - used);
    return heights;
}

// Block starts plus the total, one entry more than sizes: {4, 3, 2} gives {0, 4, 7, 9}, so block i
// spans [sums[i], sums[i + 1]).
std::vector<int32_t> running_sums(const std::vector<int32_t>& sizes) {
    std::vector<int32_t> sums{0};
    for (const int32_t s : sizes) sums.push_back(sums.back() + s);
    return sums;
}

// Appends the cells of one block, column by column in the given order; the first column is
// walked from the last row up to the first, the next one down again, and so on.
void walk_block(int32_t first_row, int32_t last_row, const std::vector<int32_t>& columns,
                std::vector<velk::CoreAdr>& positions) {
    // Flipping direction after each column keeps consecutive cells adjacent: columns {0, 1} over
    // rows 0..1 give (1,0), (0,0), (0,1), (1,1).
    bool upward = true;
    for (const int32_t col : columns) {
        for (int32_t k = 0; k <= last_row - first_row; ++k) {
            const int32_t row = upward ? last_row - k : first_row + k;
            positions.push_back({velk::row_t(row), velk::col_t(col)});
        }
        upward = !upward;
    }
}

}  // namespace

std::vector<velk::CoreAdr> plain_core_positions(velk::row_t rows, velk::col_t cols) {
    const auto col_starts = running_sums(column_block_widths(cols));
    const auto row_starts = running_sums(row_block_heights(rows));
    const int32_t col_blocks = static_cast<int32_t>(col_starts.size()) - 1;
    std::vector<velk::CoreAdr> positions;
    positions.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (std::size_t rb = 0; rb + 1 < row_starts.size(); ++rb) {
        // Odd row blocks cross the column blocks from right to left with reversed columns, so the
        // path turns back at the grid edge.
        const bool eastward = rb % 2 == 0;
        for (int32_t k = 0; k < col_blocks; ++k) {
            const int32_t cb = eastward ? k : col_blocks - 1 - k;
            std::vector<int32_t> columns;
            for (int32_t c = col_starts[cb]; c < col_starts[cb + 1]; ++c) columns.push_back(c);
            if (!eastward) std::reverse(columns.begin(), columns.end());
            walk_block(row_starts[rb], row_starts[rb + 1] - 1, columns, positions);
        }
    }
    return positions;
}

std::vector<velk::CoreAdr> chip_core_positions(velk::row_t rows, velk::col_t cols,
                                               std::size_t chips_in_row, std::size_t chips_in_col) {
    // The grid must be exactly chips_in_row chips wide and chips_in_col chips high, or nothing is
    // produced.
    if (kChipSide * chips_in_row != static_cast<std::size_t>(static_cast<int32_t>(cols)) ||
        kChipSide * chips_in_col != static_cast<std::size_t>(static_cast<int32_t>(rows))) {
        throw core_grid_configuration_error(
            "Given numbers of cols and rows are             incompatible with given chips_in_row "
            "and chips_in_col number. Can't configurate placer",
            0);
    }
    std::vector<velk::CoreAdr> positions;
    positions.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (std::size_t cr = 0; cr < chips_in_col; ++cr) {
        for (std::size_t cc = 0; cc < chips_in_row; ++cc) {
            const auto first_row = static_cast<int32_t>(kChipSide * cr);
            const auto first_col = static_cast<int32_t>(kChipSide * cc);
            walk_block(first_row, first_row + kChipSide - 1,
                       {first_col, first_col + 1, first_col + 2, first_col + 3}, positions);
        }
    }
    return positions;
}

}  // namespace snn
