#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ryn::programs {

// The programs' data, weight and result files: signed 32-bit little-endian integers without a
// header.

// What was read of one file.
struct Int32File {
    // The values the file holds: all of them when there are at most the most asked for, none
    // otherwise.
    std::vector<int32_t> values;
    // How many values the file holds.
    uint64_t count = 0;
};

// The values of a file of which the caller can use at most `max_values`; nothing when it cannot
// be opened or is a directory. A regular file is judged by its size before anything is read: a
// byte length that is not a multiple of 4 throws std::runtime_error(length_message), and a file
// of more values is not read (only `count` tells their number). A stream (a pipe, a device) is
// read until it ends, but never beyond 4 * max_values bytes: one byte more throws
// std::runtime_error "Input <path> is a stream of more than <bytes> bytes, more than the request
// can use". Opening waits, as any reader does, for a named pipe to have a writer.
std::optional<Int32File> read_int32_file(const std::filesystem::path& path,
                                         const std::string& length_message, uint64_t max_values);

// The most bytes that one input of a size that no model fixes (rows of features or counts) may
// hold: a quarter of the memory that this process may take, by the machine's physical memory
// and the process's address-space and data limits.
uint64_t input_byte_limit();

// The values of an input of a size that no model fixes, as `read_int32_file` reads them with
// the bound of `input_byte_limit`. A regular file beyond it throws std::runtime_error "Input
// <path> holds <size> bytes, more than the <limit> bytes that this machine's memory can take".
std::optional<std::vector<int32_t>> read_int32_input(const std::filesystem::path& path,
                                                     const std::string& length_message);

}  // namespace ryn::programs
