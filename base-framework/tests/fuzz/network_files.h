#pragma once

#include <array>

namespace ryn::framework::testing {

// The files of a network folder, in the order of their fuzzer bundle.
inline constexpr std::array<const char*, 4> network_files = {"node_types.csv", "edge_types.csv",
                                                             "nodes.h5", "edges.h5"};

}  // namespace ryn::framework::testing
