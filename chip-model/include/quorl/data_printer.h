#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace quorl {

// Writes `count` records of `size` bytes, one a line, each as one big-endian hexadecimal number
// (last byte first). The stream's flags and fill character are restored afterwards.
void PrintHex(std::ostream& out, const uint8_t* records, uint64_t size, uint64_t count);

// The same with `per_line` records a line, each followed by `separator` unless it is NUL.
// A `per_line` of 0 puts all records on one line.
void PrintHex(std::ostream& out, const uint8_t* records, uint64_t size, uint64_t count,
              uint64_t per_line, char separator);

// The text the previous form writes, as a string.
std::string PrintHex(const uint8_t* records, uint64_t size, uint64_t count, uint64_t per_line,
                     char separator);

// Two-line drawing of a bit string, upper line first; each bit is `width` characters wide and
// level changes are marked with `rise` or `fall` on the lower line.
std::pair<std::string, std::string> PrintTimeDiagram(const uint8_t* bits, uint64_t bit_count,
                                                     uint64_t width, char rise, char fall,
                                                     bool msb_first);

}  // namespace quorl
