#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <boost/dynamic_bitset.hpp>

#include <snn/cross_bar.h>
#include <snn/placement_cancellation.h>
#include <snn/zorbi_graph.h>

namespace snn {

// Walks the placement graph into crossbars, one connected part at a time: from an unplaced
// source, its hidden targets become columns and its spikes rows, and every other source firing
// into a newly placed neuron is pulled into the same crossbar.
class GraphPlacer {
public:
    // (neuron estimate, axon estimate)
    std::pair<uint64_t, uint64_t> init_placer(const std::shared_ptr<ZorbiGraph>& graph,
                                              std::shared_ptr<spdlog::logger>& logger);
    // Fills the next crossbar, whose first row and column sit at (row, col) of their core;
    // false when no unplaced source is left.
    bool place(uint16_t row, uint16_t col);
    std::unique_ptr<CrossBar> get_placed_crossbar() { return std::move(cross_bar_); }
    uint64_t placed_count() const { return placed_count_; }
    uint64_t vertices_to_place() const { return vertices_to_place_; }
    // The walk reports its work to `cancellation` (none when empty), which may abandon it.
    void set_cancellation(PlacementCancellation* cancellation) { cancellation_ = cancellation; }

private:
    void preprocess_graph_();
    void create_crossbar_(uint16_t row, uint16_t col);
    void place_source_to_crossbar_(size_t source);
    bool place_vertex_to_crossbar_(size_t v);
    void prefetch_target_cells_(const std::vector<EdgeDescriptor>& edges) const;
    void place_spikes_to_crossbar_(size_t source, std::vector<EdgeDescriptor>& edges);
    // The graph's visit_sources, read from the flat in-edge lists.
    void visit_sources_(size_t v, std::deque<size_t>& queue);

    std::shared_ptr<ZorbiGraph> graph_;
    std::unique_ptr<CrossBar> cross_bar_;
    boost::dynamic_bitset<> placed_vertices_;
    uint64_t vertices_to_place_ = 0;
    uint64_t placed_count_ = 0;
    std::vector<uint64_t> vertex_cols_;
    // The graph's adjacency lists after preprocessing; the walk reads every list once.
    FlatAdjacency adjacency_;
    std::shared_ptr<spdlog::logger> logger_;
    PlacementCancellation* cancellation_ = nullptr;
};

}  // namespace snn
