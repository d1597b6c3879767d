#pragma once

#include <cstdint>

#include <velk/gm_core.h>

namespace velk {

// One hop through a link brings the destination one step closer: east dx - 1, west dx + 1,
// south dy - 1, north dy + 1.
constexpr int32_t LinkStepDx(GmCore::Side side) {
    return side == GmCore::Side::East ? -1 : (side == GmCore::Side::West ? 1 : 0);
}
constexpr int32_t LinkStepDy(GmCore::Side side) {
    return side == GmCore::Side::South ? -1 : (side == GmCore::Side::North ? 1 : 0);
}

}  // namespace velk
