#pragma once

#include <cstddef>
#include <cstdint>

#include <snn/cross_bar_placer.h>
#include <snn/zorbi_graph.h>

namespace ryn::backends::zorbi::placement_grid {

// The backend places every network on 16 by 16 cores, whatever the device's grid says.
constexpr size_t rows = 16;
constexpr size_t cols = 16;
constexpr uint64_t neurons = rows * cols * snn::CrossBarPlacer::block_size;

// The placement graph passes a delay longer than a spike target holds through a chain of relay
// neurons. An edge of delay `dt` ticks (a synapse delay of dt + 1 steps) needs dt / relay_ticks.
constexpr uint64_t relay_ticks = snn::max_spike_dt + 1;
constexpr uint64_t relays_for(uint64_t dt) {
    return dt / relay_ticks;
}

// One synapse of a longer delay needs more relays, with its target, than the grid has neurons.
constexpr uint32_t max_delay = static_cast<uint32_t>(neurons * relay_ticks);
static_assert(relays_for(max_delay - 1) + 1 == neurons);

}  // namespace ryn::backends::zorbi::placement_grid
