/*
 * Hands out (distance, index) pairs: take(start) uses the largest distance at or below start that
 * still has free indexes. It fills each distance's kIndexesPerOffset slots before falling to the
 * next lower one.
 */
#include <snn/line_output_offsets.h>

namespace snn {

// Follows next_open_ links down until a distance with room or -1, then points every link passed
// straight at the result so later walks skip them.
int32_t LineOutputOffsets::open_distance(int32_t distance) {
    int32_t open = distance;
    while (open >= 0 && taken_[open] == kIndexesPerOffset) open = next_open_[open];
    // A full distance never frees up again, so every full distance passed can link straight on.
    while (distance != open) {
        const int32_t next = next_open_[distance];
        next_open_[distance] = open;
        distance = next;
    }
    return open;
}

std::optional<LineOutputOffsets::Pair> LineOutputOffsets::take(int32_t start) {
    if (start < 0 || start > kMaxDistance) return std::nullopt;
    if (static_cast<std::size_t>(start) >= taken_.size()) {
        taken_.resize(start + 1, 0);
        next_open_.resize(start + 1, -1);
    }
    const int32_t distance = open_distance(start);
    if (distance < 0) return std::nullopt;
    const auto index = taken_[distance]++;
    // A full distance links to the one below it; distance 0 links to -1, meaning nothing is left.
    if (taken_[distance] == kIndexesPerOffset) next_open_[distance] = distance - 1;
    return Pair{distance, index};
}

}  // namespace snn
