#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <vector>

namespace ryn::core::messaging {

// Reads a count and then that many elements into `elements`. The count comes from untrusted
// text, so the vector grows while the elements arrive instead of being sized to the count up
// front: a count that the text does not back fails the stream at the first missing element.
// A count that cannot be read leaves `elements` untouched; a count of 0 empties it.
template <typename Element, typename ReadElement>
std::istream& read_counted(std::istream& stream, std::vector<Element>& elements,
                           ReadElement read_element) {
    std::uint64_t count = 0;
    if (!(stream >> count)) {
        return stream;
    }
    // Enough room for typical messages without trusting the count.
    constexpr std::uint64_t max_reserved = 1024;
    elements.clear();
    elements.reserve(static_cast<std::size_t>(std::min(count, max_reserved)));
    for (std::uint64_t i = 0; i < count; ++i) {
        Element element{};
        if (!read_element(stream, element)) {
            return stream;
        }
        elements.push_back(element);
    }
    return stream;
}

}  // namespace ryn::core::messaging
