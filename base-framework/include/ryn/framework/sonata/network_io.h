#pragma once

#include <ryn/framework/network.h>

#include <filesystem>

namespace ryn::framework::sonata {

// Writes the network into the folder (made when missing) as SONATA files: "nodes.h5" and
// "edges.h5" with one node population per population and one edge population per projection,
// each named by its UID text, and "node_types.csv" and "edge_types.csv". Every neuron and synapse
// record field is a dataset of its own. Failures throw std::runtime_error naming the path.
void save_network(const Network& network, const std::filesystem::path& path);

// Reads a network written by save_network: the same network UID, entities in the same order with
// their UIDs, records, synapse indexes, weight locks and "io_type" tags. A missing, unreadable or
// inconsistent file throws std::runtime_error naming the path.
Network load_network(const std::filesystem::path& path);

}  // namespace ryn::framework::sonata
