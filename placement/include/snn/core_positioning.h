#pragma once

#include <cstddef>
#include <vector>

#include <velk/core_adr.h>

namespace snn {

// Grid cell of every core id (entry id), chosen so that cores with neighbouring ids are
// neighbouring cells: snake walks through blocks of up to 8 rows by 4 columns, the row blocks
// taken alternately eastward and westward.
std::vector<velk::CoreAdr> plain_core_positions(velk::row_t rows, velk::col_t cols);

// The same for a grid of 4-by-4-core chips: chips row by row, each chip a snake of 16
// consecutive ids. Throws core_grid_configuration_error when the chips do not tile the grid.
std::vector<velk::CoreAdr> chip_core_positions(velk::row_t rows, velk::col_t cols,
                                               std::size_t chips_in_row, std::size_t chips_in_col);

}  // namespace snn
