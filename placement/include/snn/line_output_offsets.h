#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace snn {

// The (offset, index) pairs already given to the outputs of one port line, with the search for
// the next free pair. Offsets are kept by their distance from the port: a search starts at some
// distance with index 0 and moves one step towards the port whenever all 512 indexes of a
// distance are taken. Every search takes the first free index of a distance, so the indexes
// taken at a distance are always 0..count-1 and one count per distance stands for the set of
// pairs. Full distances link to a nearer one (path-compressed), so a search costs O(1) amortised.
class LineOutputOffsets {
public:
    static constexpr uint32_t kIndexesPerOffset = 512;
    // Offsets travel as signed 16-bit values at the host; farther distances are refused.
    static constexpr int32_t kMaxDistance = 32767;

    struct Pair {
        int32_t distance = 0;
        uint16_t index = 0;
    };

    // Takes the first free pair at distance `start` or nearer the port; nothing is taken and
    // nullopt is returned when every pair up to the port is used (or `start` lies out of reach).
    std::optional<Pair> take(int32_t start);

private:
    // The nearest distance at or below `distance` that still has a free index, or -1.
    int32_t open_distance(int32_t distance);

    std::vector<uint16_t> taken_;     // indexes taken, per distance
    std::vector<int32_t> next_open_;  // for a full distance: a nearer distance to try, or -1
};

}  // namespace snn
