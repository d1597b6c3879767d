#include "int32_file.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ryn::programs {

// The result files are written from the values' bytes as well.
static_assert(std::endian::native == std::endian::little,
              "the integer files are little-endian and are copied byte for byte");

std::optional<std::vector<int32_t>> read_int32_file(const std::filesystem::path& path,
                                                    const std::string& length_message) {
    std::error_code status;
    std::ifstream in(path, std::ios::binary);
    // A directory opens like a file but reads as nothing.
    if (!in || std::filesystem::is_directory(path, status)) {
        return std::nullopt;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (bytes.size() % sizeof(int32_t) != 0) {
        throw std::runtime_error(length_message);
    }
    std::vector<int32_t> values(bytes.size() / sizeof(int32_t));
    if (!values.empty()) {
        std::memcpy(values.data(), bytes.data(), bytes.size());
    }
    return values;
}

}  // namespace ryn::programs
