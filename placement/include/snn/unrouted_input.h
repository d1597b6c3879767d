#pragma once

#include <velk/packets.h>

namespace snn {

// Entry of the input spike table for an input that feeds no neuron. Its word is of a
// configuration kind and its port index names no port, so nothing ever posts it: the inference
// front skips it and the grid simulator would ignore it.
inline velk::ScenarioPacket unrouted_input_packet() {
    velk::ScenarioPacket packet;
    packet.packet.bytes.fill(0xFF);
    packet.port_bytes.fill(0xFF);
    return packet;
}

inline bool is_unrouted_input(const velk::ScenarioPacket& packet) {
    return packet == unrouted_input_packet();
}

}  // namespace snn
