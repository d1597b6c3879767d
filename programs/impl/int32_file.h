#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ryn::programs {

// The programs' data, weight and result files: signed 32-bit little-endian integers without a
// header.

// All values of the file; nothing when it cannot be opened or is a directory. A byte length that
// is not a multiple of 4 throws std::runtime_error(length_message).
std::optional<std::vector<int32_t>> read_int32_file(const std::filesystem::path& path,
                                                    const std::string& length_message);

}  // namespace ryn::programs
