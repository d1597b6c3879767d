/*
 * Tests the mapping from core id to grid cell. plain_core_positions gives one position per cell,
 * and chip_core_positions also keeps each chip's cores on consecutive ids. expect_cells checks
 * chosen ids, an exhaustive loop checks every grid up to 19 by 19 for a one-to-one mapping, and a
 * chip layout that does not fit must raise core_grid_configuration_error.
 */
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <snn/core_positioning.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

struct IdCell {
    std::size_t id;
    int32_t row;
    int32_t col;
};

// ASSERT_LT ends the helper at an out-of-range id before positions is indexed.
void expect_cells(const std::vector<velk::CoreAdr>& positions,
                  std::initializer_list<IdCell> cells) {
    for (const IdCell& cell : cells) {
        ASSERT_LT(cell.id, positions.size());
        EXPECT_EQ(positions[cell.id].row, cell.row) << "id " << cell.id;
        EXPECT_EQ(positions[cell.id].col, cell.col) << "id " << cell.id;
    }
}

TEST(CorePositioning, SnakesThroughTheSixteenBySixteenGrid) {
    const auto positions = plain_core_positions(velk::row_t(16), velk::col_t(16));
    // Ids snake column by column: 0-7 climb column 0 from row 7, and 8-15 descend column 1. The
    // top half fills left to right up to 127. The bottom half starts at (15, 15) and runs right to
    // left, ending with 255 at (15, 0).
    expect_cells(positions, {{0, 7, 0},
                             {7, 0, 0},
                             {8, 0, 1},
                             {15, 7, 1},
                             {32, 7, 4},
                             {127, 7, 15},
                             {128, 15, 15},
                             {135, 8, 15},
                             {136, 8, 14},
                             {255, 15, 0}});
}

// In the 9 by 5 grid, ids 0-14 fill the top-left 5 by 3 block and 15-24 the top-right block. The
// bottom half starts at row 8, column 4, and ends with 44 at (5, 0).
TEST(CorePositioning, UnevenGridsSplitTheirRemainders) {
    // 9 rows become blocks of 5 and 4, 5 columns blocks of 3 and 2.
    expect_cells(plain_core_positions(velk::row_t(9), velk::col_t(5)),
                 {{0, 4, 0}, {14, 0, 2}, {15, 4, 3}, {24, 4, 4}, {25, 8, 4}, {44, 5, 0}});
    expect_cells(plain_core_positions(velk::row_t(1), velk::col_t(1)), {{0, 0, 0}});
}

TEST(CorePositioning, EveryCellGetsExactlyOneId) {
    // Zero rows or columns are included, and they must give an empty result.
    for (int32_t rows = 0; rows <= 19; ++rows) {
        for (int32_t cols = 0; cols <= 19; ++cols) {
            const auto positions = plain_core_positions(velk::row_t(rows), velk::col_t(cols));
            ASSERT_EQ(positions.size(), static_cast<std::size_t>(rows * cols))
                << rows << "x" << cols;
            std::set<std::pair<int32_t, int32_t>> cells;
            for (const velk::CoreAdr& p : positions) {
                ASSERT_TRUE(p.row >= 0 && p.row < rows && p.col >= 0 && p.col < cols);
                cells.emplace(p.row, p.col);
            }
            // Since every position is in range and the set size equals the count, each cell is hit
            // exactly once.
            ASSERT_EQ(cells.size(), positions.size()) << rows << "x" << cols;
        }
    }
}

TEST(CorePositioning, ChipsHoldSixteenConsecutiveIds) {
    const auto positions = chip_core_positions(velk::row_t(16), velk::col_t(16), 4, 4);
    ASSERT_EQ(positions.size(), 256u);
    // Inside a chip, ids snake by column as in the plain layout: 0-3 climb column 0 and 4-7
    // descend column 1. Id 16 starts the next chip to the right, and 64 starts the second row of
    // chips.
    expect_cells(positions, {{0, 3, 0},
                             {1, 2, 0},
                             {2, 1, 0},
                             {3, 0, 0},
                             {4, 0, 1},
                             {7, 3, 1},
                             {15, 3, 3},
                             {16, 3, 4},
                             {64, 7, 0},
                             {255, 15, 15}});
    for (std::size_t id = 0; id < positions.size(); ++id) {
        // Chips are numbered row by row, four per row, and chip c holds ids 16 * c to 16 * c + 15.
        const std::size_t chip = id / 16;
        ASSERT_EQ(positions[id].row / 4, static_cast<int32_t>(chip / 4));
        ASSERT_EQ(positions[id].col / 4, static_cast<int32_t>(chip % 4));
    }
}

TEST(CorePositioning, ChipsMustTileTheGrid) {
    try {
        chip_core_positions(velk::row_t(16), velk::col_t(16), 2, 4);
        FAIL();
    } catch (const core_grid_configuration_error& e) {
        // The message is compared character for character, including its spacing.
        EXPECT_STREQ(e.what(),
                     "Given numbers of cols and rows are             incompatible with given "
                     "chips_in_row and chips_in_col number. Can't configurate placer");
        EXPECT_EQ(e.number(), 0u);
    }
    // An empty grid with zero chips is accepted and yields no positions.
    EXPECT_TRUE(chip_core_positions(velk::row_t(0), velk::col_t(0), 0, 0).empty());
}

}  // namespace
}  // namespace snn
