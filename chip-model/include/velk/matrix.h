#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk {

// Grid-shaped container: rows x cols elements in row-major order, element (r, c) at r * cols + c.
template <typename T>
struct Matrix {
    std::vector<T> data;
    int32_t rows = 0;
    int32_t cols = 0;

    // Gives the matrix rows x cols elements; kept elements keep their values, new ones are
    // value-initialised.
    void Resize(int32_t new_rows, int32_t new_cols) {
        data.resize(static_cast<std::size_t>(new_rows) * static_cast<std::size_t>(new_cols));
        rows = new_rows;
        cols = new_cols;
    }

    T& operator()(int32_t row, int32_t col) { return data[Index(row, col)]; }
    const T& operator()(int32_t row, int32_t col) const { return data[Index(row, col)]; }

    std::size_t Index(int32_t row, int32_t col) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(col);
    }
    bool Contains(int32_t row, int32_t col) const {
        return row >= 0 && row < rows && col >= 0 && col < cols;
    }
};

}  // namespace velk
