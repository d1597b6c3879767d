#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ryn::programs {

// A number on a program's command line: a whole decimal number, digits only, within min..max.
// Anything else (a sign, blanks, a fraction, an exponent, trailing text, a value beyond the range)
// throws std::runtime_error "stoul: <name> must be a whole decimal number in <min>..<max>, not
// "<text>"", naming the argument.
inline uint64_t decimal_argument(std::string_view text, std::string_view name, uint64_t min,
                                 uint64_t max) {
    uint64_t value = 0;
    bool valid = !text.empty();
    for (const char digit : text) {
        if (digit < '0' || digit > '9' || value > (UINT64_MAX - (digit - '0')) / 10) {
            valid = false;
            break;
        }
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    if (!valid || value < min || value > max) {
        throw std::runtime_error("stoul: " + std::string(name) +
                                 " must be a whole decimal number in " + std::to_string(min) +
                                 ".." + std::to_string(max) + ", not \"" + std::string(text) +
                                 "\"");
    }
    return value;
}

}  // namespace ryn::programs
