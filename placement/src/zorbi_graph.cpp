#include <algorithm>
#include <map>

#include <fmt/format.h>

#include <snn/zorbi_error.h>
#include <snn/zorbi_graph.h>

namespace snn {

namespace {

constexpr uint64_t max_spike_dt = 30;
constexpr uint64_t axons_per_core = 512;

uint64_t ceil_div(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

}  // namespace

size_t ZorbiGraph::add_vertex_(vertex_type type, uint64_t id) {
    return boost::add_vertex(VertexProperties(boost::white_color, VertexData{id, type}), graph_);
}

size_t ZorbiGraph::add_hidden_vertex(const TestVertex& config) {
    configs_.push_back(config);
    return add_vertex_(vertex_type::hidden, configs_.size() - 1);
}

std::pair<size_t, uint64_t> ZorbiGraph::add_input_spike_vertex() {
    const uint64_t id = input_spike_count_++;
    const size_t v = add_vertex_(vertex_type::input_spike, id);
    input_spike_vertices_.insert(v);
    return {v, id};
}

std::pair<size_t, uint64_t> ZorbiGraph::add_input_ns_vertex() {
    const uint64_t id = input_ns_count_++;
    return {add_vertex_(vertex_type::input_ns, id), id};
}

size_t ZorbiGraph::add_output_spike_vertex_() {
    return add_vertex_(vertex_type::output_spike, output_spike_count_++);
}

size_t ZorbiGraph::add_output_ns_vertex_() {
    return add_vertex_(vertex_type::output_ns, output_ns_count_++);
}

uint64_t ZorbiGraph::spike_from_vertex_to_output(size_t v, bool positive) {
    auto& outputs = positive ? pos_output_vertices_ : neg_output_vertices_;
    if (!outputs.insert(v).second) {
        throw graph_construction_error(
            fmt::format("Vertex: {}, already has {} output spike target. Hidden vertex can send "
                        "only one output spike of each sign!",
                        v, positive ? "positive" : "negative"),
            v, std::nullopt);
    }
    const size_t out = add_output_spike_vertex_();
    connect_via_spike(v, out, positive, 0, 0);
    return graph_[out].id;
}

uint64_t ZorbiGraph::ns_from_vertex_to_output(size_t v) {
    if (ns_output_vertices_.count(v) != 0) {
        throw graph_construction_error(
            fmt::format("Vertex: {}, already has output neuron state target. Hidden vertex can "
                        "send only one neuron state to output!",
                        v),
            v, std::nullopt);
    }
    ns_output_vertices_.insert(v);
    const size_t out = add_output_ns_vertex_();
    connect_via_ns(v, out, 0);
    return graph_[out].id;
}

void ZorbiGraph::set_color(size_t v, GraphColor color) {
    boost::put(boost::vertex_color, graph_, v, color);
    if (color == unplaced_source_color && v < unplaced_cursor_) unplaced_cursor_ = v;
}

void ZorbiGraph::add_spike_edge_(size_t src, size_t dst, const EdgeData& data) {
    boost::add_edge(src, dst, data, graph_);
    if (type_(src) == vertex_type::input_spike) {
        auto& sign = input_spike_signs_[src][dst];
        sign.positive = data.type == source_type::pos_spike;
        ++sign.edges;
    }
}

void ZorbiGraph::forget_spike_edge_(size_t src, size_t dst) {
    auto source_it = input_spike_signs_.find(src);
    if (source_it == input_spike_signs_.end()) return;
    auto target_it = source_it->second.find(dst);
    if (target_it != source_it->second.end() && --target_it->second.edges == 0) {
        source_it->second.erase(target_it);
    }
}

bool ZorbiGraph::has_edge_(size_t src, size_t dst) const {
    // Scan the shorter of the two incidence lists.
    if (boost::out_degree(src, graph_) <= boost::in_degree(dst, graph_)) {
        for (auto [it, end] = boost::out_edges(src, graph_); it != end; ++it) {
            if (boost::target(*it, graph_) == dst) return true;
        }
        return false;
    }
    for (auto [it, end] = boost::in_edges(dst, graph_); it != end; ++it) {
        if (boost::source(*it, graph_) == src) return true;
    }
    return false;
}

std::string ZorbiGraph::connection_text_(size_t src, size_t dst) const {
    return fmt::format("Trying to connect vertex: {} of type: {} with vertex: {} of type: {}", src,
                       vertex_type_to_string(type_(src)), dst, vertex_type_to_string(type_(dst)));
}

void ZorbiGraph::connect_via_spike(size_t src, size_t dst, bool positive, short weight, size_t dt) {
    if (!is_vertex_(src)) {
        throw graph_construction_error(
            fmt::format("Can't connect non-existing source vertex: {}, to target vertex: {}", src,
                        dst),
            src, dst);
    }
    if (!is_vertex_(dst)) {
        throw graph_construction_error(
            fmt::format("Can't connect source vertex: {}, to non-existing target vertex: {}", src,
                        dst),
            src, dst);
    }
    if (weight < -255 || weight > 255) {
        throw graph_construction_error(
            fmt::format("Out of bounds weight value: {}, between vertex: {} of type: {} and "
                        "vertex: {}of type: {}.",
                        weight, src, vertex_type_to_string(type_(src)), dst,
                        vertex_type_to_string(type_(dst))),
            src, dst);
    }
    if (type_(src) == vertex_type::input_spike) {
        const auto source_it = input_spike_signs_.find(src);
        if (source_it != input_spike_signs_.end()) {
            const auto target_it = source_it->second.find(dst);
            if (target_it != source_it->second.end() && target_it->second.positive != positive) {
                throw graph_construction_error(
                    fmt::format("Input vertex: {}, already has graph target with opposite sign."
                                "Input spike vertex can fire only spikes with same signs!",
                                src),
                    src, std::nullopt);
            }
        }
    }
    if (type_(src) != vertex_type::input_spike && type_(src) != vertex_type::hidden) {
        throw graph_construction_error(
            connection_text_(src, dst) + " by spike, which is prohibited.", src, dst);
    }
    const EdgeData data{weight, dt, positive ? source_type::pos_spike : source_type::neg_spike};
    if (type_(dst) == vertex_type::output_spike) {
        add_spike_edge_(src, dst, data);
        return;
    }
    if (weight == 0) {
        throw graph_construction_error(
            connection_text_(src, dst) +
                " by spike with zero weight, which is prohibited. No need to connect such "
                "vertices.",
            src, dst);
    }
    if (type_(dst) != vertex_type::hidden) {
        throw graph_construction_error(
            connection_text_(src, dst) + " by spike, which is prohibited.", src, dst);
    }
    set_color(src, unplaced_source_color);
    add_spike_edge_(src, dst, data);
}

void ZorbiGraph::connect_via_ns(size_t src, size_t dst, size_t dt) {
    if (!is_vertex_(src)) {
        throw graph_construction_error(
            fmt::format("Can't connect non-existing source vertex: {}, to target vertex: {}", src,
                        dst),
            src, dst);
    }
    if (!is_vertex_(dst)) {
        throw graph_construction_error(
            fmt::format("Can't connect source vertex: {}, to non-existing target vertex: {}", src,
                        dst),
            src, dst);
    }
    const auto src_text = vertex_type_to_string(type_(src));
    const auto dst_text = vertex_type_to_string(type_(dst));
    if (dt != 0) {
        throw graph_construction_error(
            fmt::format("Out of bounds ns dt value: {}, between vertex: {} of type: {} and "
                        "vertex: {}of type: {}.",
                        dt, src, src_text, dst, dst_text),
            src, dst);
    }
    if (has_edge_(src, dst)) {
        throw graph_construction_error(
            fmt::format("Between vertex: {} of type: {} and vertex: {}of type: {} ns connection "
                        "already exsit! Only one ns connection per vertices pair.",
                        src, src_text, dst, dst_text),
            src, dst);
    }
    const auto opening = connection_text_(src, dst);
    const auto prohibited = opening + " by neuron state, which is prohibited.";
    if (type_(src) == vertex_type::input_ns) {
        if (type_(dst) != vertex_type::hidden) throw graph_construction_error(prohibited, src, dst);
        connected_input_ns_vertices_.insert(src);
    } else if (type_(src) == vertex_type::hidden) {
        if (type_(dst) == vertex_type::hidden) {
            throw graph_construction_error(opening + " by neuron state, which is not implemented.",
                                           src, dst);
        }
        if (type_(dst) != vertex_type::output_ns) {
            throw graph_construction_error(prohibited, src, dst);
        }
    } else {
        throw graph_construction_error(prohibited, src, dst);
    }
    boost::add_edge(src, dst, EdgeData{0, 0, source_type::ns}, graph_);
}

void ZorbiGraph::check_vertex_(size_t v) const {
    if (!is_vertex_(v)) {
        throw graph_construction_error(
            fmt::format("Vertex index: {} is out of range, graph has {} vertices.", v,
                        vertex_count()),
            v, std::nullopt);
    }
}

void ZorbiGraph::check_placer_index_(size_t v, const char* operation) const {
    if (!is_vertex_(v)) {
        throw placer_error(fmt::format("Graph indexation error in: ZorbiGraph::{}.", operation));
    }
}

const TestVertex& ZorbiGraph::get_vertex_config(size_t v) const {
    check_vertex_(v);
    if (type_(v) != vertex_type::hidden) {
        throw graph_construction_error(
            "Something goes wrong inside ZorbiGraph::get_vertex_config: Non hidden vertex, "
            "doesn't contain configuration!",
            std::nullopt, std::nullopt);
    }
    return configs_[graph_[v].id];
}

const PredefineNeuronFlags& ZorbiGraph::get_neuron_flags(size_t v) const {
    check_placer_index_(v, "get_neuron_flags");
    return get_vertex_config(v).flags;
}

const PredefineNeuronParams& ZorbiGraph::get_neuron_params(size_t v) const {
    check_placer_index_(v, "get_neuron_params");
    return get_vertex_config(v).params;
}

std::optional<uint64_t> ZorbiGraph::get_output_spike_id(size_t v) const {
    check_placer_index_(v, "get_output_spike_id");
    if (type_(v) != vertex_type::output_spike) return std::nullopt;
    return graph_[v].id;
}

std::optional<uint64_t> ZorbiGraph::get_output_ns_id(size_t v) const {
    check_placer_index_(v, "get_output_ns_id");
    if (type_(v) != vertex_type::output_ns) return std::nullopt;
    return graph_[v].id;
}

uint64_t ZorbiGraph::get_input_spike_id(size_t v) const {
    check_placer_index_(v, "get_input_spike_id");
    if (type_(v) != vertex_type::input_spike) {
        throw placer_error(
            fmt::format("Graph indexation error in: ZorbiGraph::get_input_spike_id. Try to get "
                        "input_spike_id, but vertex: {} has type: {}.",
                        v, vertex_type_to_string(type_(v))));
    }
    return graph_[v].id;
}

uint64_t ZorbiGraph::get_input_ns_id(size_t v) const {
    check_placer_index_(v, "get_input_ns_id");
    if (type_(v) != vertex_type::input_ns) {
        throw placer_error(fmt::format(
            "Graph indexation error in: ZorbiGraph::get_input_ns_id. Try to get input_ns_id, but "
            "vertex: {} has type: {}.",
            v, vertex_type_to_string(type_(v))));
    }
    return graph_[v].id;
}

std::vector<size_t> ZorbiGraph::get_unconnected_input_spikes() const {
    std::vector<size_t> result;
    for (size_t v : input_spike_vertices_) {
        if (boost::out_degree(v, graph_) == 0) result.push_back(v);
    }
    return result;
}

std::pair<uint64_t, uint64_t> ZorbiGraph::get_number_of_hidden_vertices() const {
    uint64_t count = 0;
    uint64_t neurons = 0;
    for (size_t v = 0; v < vertex_count(); ++v) {
        if (type_(v) != vertex_type::hidden) continue;
        const uint64_t inputs = boost::in_degree(v, graph_);
        if (inputs == 0 && color(v) != unplaced_source_color) continue;
        ++count;
        neurons += inputs == 0 ? 1 : ceil_div(inputs, axons_per_core);
    }
    return {count, neurons};
}

uint64_t ZorbiGraph::get_number_of_axons() const {
    uint64_t axons = 0;
    std::map<uint64_t, uint64_t> edges_by_dt;
    for (size_t v = 0; v < vertex_count(); ++v) {
        if (color(v) != unplaced_source_color) continue;
        edges_by_dt.clear();
        for (auto [it, end] = boost::out_edges(v, graph_); it != end; ++it) {
            const EdgeData& data = graph_[*it];
            if (data.type == source_type::pos_spike &&
                type_(boost::target(*it, graph_)) == vertex_type::hidden) {
                ++edges_by_dt[data.dt];
            }
        }
        for (const auto& [dt, edges] : edges_by_dt) axons += ceil_div(edges, axons_per_core);
    }
    return axons;
}

std::optional<size_t> ZorbiGraph::find_unplaced_source() const {
    const size_t count = vertex_count();
    while (unplaced_cursor_ < count && color(unplaced_cursor_) != unplaced_source_color) {
        ++unplaced_cursor_;
    }
    if (unplaced_cursor_ == count) return std::nullopt;
    return unplaced_cursor_;
}

void ZorbiGraph::visit_sources(size_t v, std::deque<size_t>& queue) {
    check_vertex_(v);
    for (auto [it, end] = boost::in_edges(v, graph_); it != end; ++it) {
        const size_t source = boost::source(*it, graph_);
        if (color(source) == unplaced_source_color) {
            queue.push_back(source);
            set_color(source, taken_source_color);
        }
    }
}

void ZorbiGraph::sort_edges_by_dt(std::vector<EdgeDescriptor>& edges) {
    std::sort(edges.begin(), edges.end(), [](const EdgeDescriptor& a, const EdgeDescriptor& b) {
        return a.data.dt < b.data.dt;
    });
}

// Relays are inserted as the literal pass over the vertices would insert them, but the edges are
// not removed one by one: removing an edge from a long in-edge list costs a scan of that list.
// The adjacency lists only keep edges in creation order, so the graph is rebuilt once from the
// surviving edges followed by the new ones, which gives exactly the lists of the literal pass.
void ZorbiGraph::dt_transform() {
    bool any_long = false;
    for (auto [it, end] = boost::edges(graph_); it != end && !any_long; ++it) {
        any_long = graph_[*it].dt > max_spike_dt;
    }
    if (!any_long) return;

    struct NewEdge {
        size_t source;
        size_t target;
        EdgeData data;
        bool removed;
    };
    std::vector<NewEdge> new_edges;
    // Out-edges of each relay among new_edges: a relay gets all its edges to targets at once,
    // and later its own relay edge, which is never long.
    std::vector<std::pair<size_t, size_t>> relay_edges;
    std::unordered_set<const void*> removed_edges;
    const size_t original_count = vertex_count();
    const TestVertex relay_config = make_vertex_dt_resender();

    std::vector<EdgeDescriptor> long_edges;
    for (size_t i = 0; i < vertex_count(); ++i) {
        long_edges.clear();
        if (i < original_count) {
            for (auto [it, end] = boost::out_edges(i, graph_); it != end; ++it) {
                if (graph_[*it].dt > max_spike_dt) {
                    long_edges.push_back({i, boost::target(*it, graph_), graph_[*it]});
                    removed_edges.insert(it->get_property());
                }
            }
        } else {
            const auto [first, last] = relay_edges[i - original_count];
            for (size_t e = first; e < last; ++e) {
                if (new_edges[e].data.dt > max_spike_dt) {
                    long_edges.push_back({i, new_edges[e].target, new_edges[e].data});
                    new_edges[e].removed = true;
                }
            }
        }
        if (long_edges.empty()) continue;

        // Only input spike and hidden vertices fire spikes, so the relay edge passes every check.
        const size_t relay = add_hidden_vertex(relay_config);
        set_color(i, unplaced_source_color);
        new_edges.push_back({i, relay, EdgeData{1, max_spike_dt, source_type::pos_spike}, false});
        if (type_(i) == vertex_type::input_spike) {
            auto& sign = input_spike_signs_[i][relay];
            sign.positive = true;
            ++sign.edges;
        }
        const size_t first = new_edges.size();
        for (const EdgeDescriptor& edge : long_edges) {
            if (type_(edge.target) == vertex_type::hidden) set_color(relay, unplaced_source_color);
            EdgeData data = edge.data;
            data.dt -= max_spike_dt + 1;
            new_edges.push_back({relay, edge.target, data, false});
            forget_spike_edge_(i, edge.target);
        }
        relay_edges.emplace_back(first, new_edges.size());
    }

    Graph rebuilt(vertex_count());
    for (size_t v = 0; v < vertex_count(); ++v) {
        rebuilt[v] = graph_[v];
        boost::put(boost::vertex_color, rebuilt, v, color(v));
    }
    for (auto [it, end] = boost::edges(graph_); it != end; ++it) {
        if (removed_edges.count(it->get_property()) != 0) continue;
        boost::add_edge(boost::source(*it, graph_), boost::target(*it, graph_), graph_[*it],
                        rebuilt);
    }
    for (const NewEdge& edge : new_edges) {
        if (!edge.removed) boost::add_edge(edge.source, edge.target, edge.data, rebuilt);
    }
    graph_ = std::move(rebuilt);
}

void ZorbiGraph::merge_repeat_edges() {
    for (size_t v = 0; v < vertex_count(); ++v) {
        std::map<std::pair<size_t, uint64_t>, std::vector<Graph::edge_descriptor>> groups;
        for (auto [it, end] = boost::out_edges(v, graph_); it != end; ++it) {
            if (graph_[*it].type == source_type::pos_spike) {
                groups[{boost::target(*it, graph_), graph_[*it].dt}].push_back(*it);
            }
        }
        for (const auto& [key, edges] : groups) {
            if (edges.size() < 2) continue;
            int16_t sum = 0;
            for (const auto& edge : edges) sum = static_cast<int16_t>(sum + graph_[edge].weight);
            connect_via_spike(v, key.first, true, sum, key.second);
            for (const auto& edge : edges) {
                forget_spike_edge_(v, key.first);
                boost::remove_edge(edge, graph_);
            }
        }
    }
}

void ZorbiGraph::print_graph(std::ostream& os) const {
    size_t with_edges = 0;
    for (size_t v = 0; v < vertex_count(); ++v) {
        os << "Vertex with index: " << v << " with type: " << vertex_type_to_string(type_(v))
           << " with color: " << static_cast<int>(color(v));
        if (type_(v) == vertex_type::hidden) {
            os << " Has config: " << configs_[graph_[v].id];
        } else {
            os << " Has id: " << graph_[v].id;
        }
        os << " Fires to: ";
        for (auto [it, end] = boost::out_edges(v, graph_); it != end; ++it) {
            const EdgeData& data = graph_[*it];
            os << "Vertex " << boost::target(*it, graph_)
               << " with type: " << edge_type_to_string(data.type)
               << " with weight: " << data.weight << " with dt: " << data.dt << ", ";
        }
        os << '\n';
        if (boost::out_degree(v, graph_) > 0) ++with_edges;
    }
    os << "Vertex with edges > 0 : " << with_edges << '\n';
}

}  // namespace snn
