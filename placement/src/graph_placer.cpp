/*
 * Feeds a graph into crossbars. init_placer runs a dt transform, builds a flat adjacency and sizes
 * the per-vertex state, and it rejects a graph with no hidden vertices. Each place call starts a
 * new crossbar at the given row and col and walks a breadth-first queue from one unplaced source.
 * Every hidden vertex reached gets a column, its unplaced in-sources join the queue, and the
 * source's pos-spike edges to hidden targets become synapses grouped by delay. place returns false
 * once no unplaced source is left.
 */
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include <snn/graph_placer.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// Limit on a cell's absolute weight, matching the -255..255 range given in the error below.
constexpr int max_weight = 255;

}  // namespace

std::pair<uint64_t, uint64_t> GraphPlacer::init_placer(const std::shared_ptr<ZorbiGraph>& graph,
                                                       std::shared_ptr<spdlog::logger>& logger) {
    graph_ = graph;
    logger_ = logger;
    preprocess_graph_();
    if (logger_) logger_->info("Init Graph Placer completed.");
    // Returns the lower bounds on Zorbi neurons and axons rather than the vertex count.
    const auto [count, neurons] = graph_->get_number_of_hidden_vertices();
    if (count == 0) {
        throw graph_construction_error("Get graph with no hidden vertices --- nothing to place.",
                                       std::nullopt, std::nullopt);
    }
    vertices_to_place_ = count;
    placed_count_ = 0;
    const uint64_t axons = graph_->get_number_of_axons();
    if (logger_) {
        logger_->info("Find {} hidden vertices, that should be placed to Zorbi.", count);
        logger_->info("It will require at least {} Zorbi neurons,", neurons);
        logger_->info("And at least {} axons on Zorbi cores.", axons);
    }
    return {neurons, axons};
}

void GraphPlacer::preprocess_graph_() {
    graph_->dt_transform();
    if (logger_) logger_->debug("Make dt transform wiht graph successfully.");
    adjacency_ = graph_->flat_adjacency();
    const size_t count = graph_->vertex_count();
    placed_vertices_.resize(count);
    vertex_cols_.resize(count, 0);
    if (logger_) logger_->info("Preprocess graph for {} vertices.", count);
}

bool GraphPlacer::place(uint16_t row, uint16_t col) {
    const auto source = graph_->find_unplaced_source();
    if (!source) {
        adjacency_ = {};  // the walk is over
        return false;
    }
    if (logger_) logger_->debug("Start graph placement from vertrex: {}", *source);
    create_crossbar_(row, col);
    if (logger_)
        logger_->debug("Create crossbar with starting row: {0}, starting col: {1}", row, col);
    const uint64_t before = placed_count_;
    place_source_to_crossbar_(*source);
    if (logger_) {
        logger_->info("Prepare {} hidden neurons for placement on Zorbi cores.",
                      placed_count_ - before);
    }
    return true;
}

void GraphPlacer::create_crossbar_(uint16_t row, uint16_t col) {
    cross_bar_ = std::make_unique<CrossBar>(row, col);
    cross_bar_->set_logger(logger_);
}

void GraphPlacer::place_source_to_crossbar_(size_t start) {
    std::deque<size_t> queue{start};
    // Coloring the start as taken keeps visit_sources_ from queueing it again. Every queued source
    // is colored the same way, so each one is processed once per walk.
    graph_->set_color(start, taken_source_color);
    std::vector<EdgeDescriptor> edges;
    while (!queue.empty()) {
        const size_t source = queue.front();
        queue.pop_front();
        if (logger_) logger_->debug("Analyze targets of graph source {}.", source);
        // The source itself is given a column first. Its in-sources join the queue only if it is
        // newly placed and hidden.
        if (place_vertex_to_crossbar_(source)) visit_sources_(source, queue);
        edges.clear();
        for (const FlatAdjacency::OutEdge& edge : adjacency_.out_edges(source)) {
            const size_t target = edge.target();
            if (place_vertex_to_crossbar_(target)) visit_sources_(target, queue);
            // Every target is marked visited whatever its type, but only hidden targets receive
            // synapses. A hidden target reached by anything other than a pos spike stops the whole
            // walk with an exception.
            if (graph_->vertex_data(target).type != vertex_type::hidden) continue;
            const EdgeData data = edge.data();
            if (data.type != source_type::pos_spike) {
                throw std::runtime_error(
                    "Only pos spike from hidden vertices are maintened in current version of the "
                    "placer.");
            }
            edges.push_back({source, target, data});
        }
        place_spikes_to_crossbar_(source, edges);
        // One unit of work is polled for the source and one for each kept edge.
        if (cancellation_) cancellation_->poll(1 + edges.size());
    }
}

void GraphPlacer::visit_sources_(size_t v, std::deque<size_t>& queue) {
    for (const uint32_t source : adjacency_.in_sources(v)) {
        if (graph_->color(source) == unplaced_source_color) {
            queue.push_back(source);
            graph_->set_color(source, taken_source_color);
        }
    }
}

// Returns true only the first time a hidden vertex is seen. Non-hidden vertices are marked as
// visited but never get a column.
bool GraphPlacer::place_vertex_to_crossbar_(size_t v) {
    if (placed_vertices_.test(v)) return false;
    placed_vertices_.set(v);
    if (graph_->vertex_data(v).type != vertex_type::hidden) return false;
    vertex_cols_[v] = cross_bar_->place_vertex(v);
    ++placed_count_;
    return true;
}

// Every synapse lands at the end of its target column's cells, which on a large crossbar are
// cache misses, two pointer hops away. Touching them ahead, one hop per pass over the source's
// edges, lets the misses of all targets overlap instead of following one another.
void GraphPlacer::prefetch_target_cells_(const std::vector<EdgeDescriptor>& edges) const {
    for (const EdgeDescriptor& edge : edges) {
        __builtin_prefetch(&cross_bar_->neuron(vertex_cols_[edge.target]));
    }
    for (const EdgeDescriptor& edge : edges) {
        const auto& cells = cross_bar_->synapses(vertex_cols_[edge.target]).keyed_cells();
        if (!cells.empty()) __builtin_prefetch(&cells.back(), 1);
    }
}

// The source is placed once at the smallest delay, and each larger delay adds an axon resend by
// the difference; for example, dts 1, 1, 3, 4 give resends of 2 and then 1. Groups whose weights
// sum to 0 place no cell.
void GraphPlacer::place_spikes_to_crossbar_(size_t source, std::vector<EdgeDescriptor>& edges) {
    if (edges.empty()) return;
    ZorbiGraph::sort_edges_by_dt(edges);
    prefetch_target_cells_(edges);
    auto previous = static_cast<uint8_t>(edges.front().data.dt);
    cross_bar_->place_graph_source(source, previous);
    for (size_t first = 0; first < edges.size();) {
        const EdgeDescriptor& edge = edges[first];
        const auto dt = static_cast<uint8_t>(edge.data.dt);
        if (dt != previous) {
            cross_bar_->place_axon_resend(static_cast<uint8_t>(dt - previous));
            previous = dt;
        }
        // Parallel edges (one target, one delay; the sort puts them together) land on one cell,
        // which holds their total: only the total has to fit, whatever their order.
        int64_t total = 0;
        size_t end = first;
        for (; end < edges.size() && edges[end].target == edge.target &&
               edges[end].data.dt == edge.data.dt;
             ++end) {
            total += edges[end].data.weight;
        }
        // The check applies to the summed weight of a group, not to each edge alone. For example,
        // edges of 200 and 100 to one target at one delay throw, while 200 and -100 place 100.
        if (total < -max_weight || total > max_weight) {
            throw graph_construction_error(
                fmt::format("Parallel edges between vertex: {} and vertex: {} sum to weight: {}, "
                            "out of bounds -255..255.",
                            source, edge.target, total),
                source, edge.target);
        }
        if (total != 0) {
            cross_bar_->place_spike(vertex_cols_[edge.target], static_cast<short>(total));
        }
        first = end;
    }
}

}  // namespace snn
