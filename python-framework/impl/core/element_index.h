#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ryn::python_framework {

// The core containers do not check indexes; Python callers get IndexError instead.
inline void check_element_index(size_t index, size_t size, const char* element_name) {
    if (index >= size) {
        throw std::out_of_range(std::string(element_name) + " index " + std::to_string(index) +
                                " out of range for " + std::to_string(size) + " elements");
    }
}

}  // namespace ryn::python_framework
