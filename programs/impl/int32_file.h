#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace ryn::programs {

// The programs' data, weight and result files: signed 32-bit little-endian integers without a
// header.

// All values of the file; nothing when it cannot be opened or is a directory. A byte length that
// is not a multiple of 4 throws std::runtime_error(length_message).
std::optional<std::vector<int32_t>> read_int32_file(const std::filesystem::path& path,
                                                    const std::string& length_message);

// Creates or truncates the file and writes the values; a file that cannot be written in full
// throws std::runtime_error naming it, so that a lost result is never reported as success.
void write_int32_file(const std::filesystem::path& path, std::span<const int32_t> values);

// Throws the std::runtime_error of write_int32_file when the stream failed.
void check_written(const std::ostream& stream, const std::filesystem::path& path);

}  // namespace ryn::programs
