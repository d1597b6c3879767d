#pragma once

#include <array>

namespace ryn::programs::testing {

// The files of a detector model folder, in the order of their fuzzer bundle.
inline constexpr std::array<const char*, 5> detector_model_files = {
    "meta.txt", "det_w.bin", "det_b.bin", "readout_w.bin", "readout_b.bin"};

}  // namespace ryn::programs::testing
