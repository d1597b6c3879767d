#pragma once

#include <cstddef>

#include <velk/packets.h>

namespace snn {

// Hash of a spike packet over the fields that tell outputs apart at the host: line, axon, dy.
struct spike_packet_hash {
    size_t operator()(const velk::ScenarioPacket& packet) const;
};

// Hash of a neuron-state packet over line, neuron, dx, dy.
struct ns_packet_hash {
    size_t operator()(const velk::ScenarioPacket& packet) const;
};

}  // namespace snn
