#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <velk/nnhw/structure.h>
#include <velk/packets.h>
#include <velk/tovbrd/packet_array.h>

namespace snn {

// What placement hands to an inference engine: the grid configuration and the packet tables of
// input spikes, input neuron states, output spikes and output neuron states. Entry k of a table
// is the packet of the k-th smallest id that has one.
using PlacementResult =
    std::tuple<velk::nnhw::Structure, velk::tovbrd::PacketArray, velk::tovbrd::PacketArray,
               velk::tovbrd::PacketArray, velk::tovbrd::PacketArray>;

// A table holding the packets in ascending id order; its stream stays unopened.
velk::tovbrd::PacketArray toPacketArray(std::map<std::size_t, velk::ScenarioPacket>&& packets);

// The packets in ascending id order as raw 9-byte records.
std::vector<char> toBin(const std::map<std::size_t, velk::ScenarioPacket>& packets);

// Debugging aids: write the packets as one chunk of a packet table file (replacing the file),
// and print the first chunk of such a file (false when it cannot be opened).
bool write_packets(const std::string& path,
                   const std::map<std::size_t, velk::ScenarioPacket>& packets);
bool print_stored_packets(const std::string& path, std::ostream& out);

}  // namespace snn
