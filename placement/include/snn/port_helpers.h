#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <velk/nnhw/port.h>

namespace snn {

// One north host port per (first column, width) pair, in order.
std::vector<velk::nnhw::Port> length_ports_gen(const std::vector<std::pair<size_t, size_t>>& ports);
// One north host port, four lines wide, per first column.
std::vector<velk::nnhw::Port> standart_ports_gen(const std::vector<size_t>& firsts);
// The single port of lines 0..3.
std::vector<velk::nnhw::Port> standart_port_vector();

}  // namespace snn
