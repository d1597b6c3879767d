#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/graph/adjacency_list.hpp>

#include <snn/snn_placer_utils.h>

namespace snn {

// The longest delay, in ticks, that one spike target holds; the graph passes a longer edge through
// a chain of relay neurons, each adding max_spike_dt + 1 ticks.
inline constexpr uint64_t max_spike_dt = 30;

// Memory of the nodes of the graph's edge lists. General allocation makes millions of small,
// scattered list nodes slow to create, walk and free; here nodes of one size fill large chunks
// in order of creation (on huge pages where the system grants them), and the chunks return to
// the system when the last node of all graphs is freed.
void* allocate_graph_node(size_t bytes);
void deallocate_graph_node(void* node, size_t bytes) noexcept;

template <typename T>
struct GraphNodeAllocator {
    using value_type = T;

    GraphNodeAllocator() = default;
    template <typename U>
    GraphNodeAllocator(const GraphNodeAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(uint64_t), "graph nodes are 8-byte aligned");
        return static_cast<T*>(allocate_graph_node(n * sizeof(T)));
    }
    void deallocate(T* node, size_t n) noexcept { deallocate_graph_node(node, n * sizeof(T)); }

    friend bool operator==(const GraphNodeAllocator&, const GraphNodeAllocator&) { return true; }
};

// Boost.Graph selector of the graph's edge lists: standard lists on the graph node memory.
struct graph_node_listS {};

}  // namespace snn

namespace boost {

template <typename ValueType>
struct container_gen<snn::graph_node_listS, ValueType> {
    using type = std::list<ValueType, snn::GraphNodeAllocator<ValueType>>;
};

template <>
struct parallel_edge_traits<snn::graph_node_listS> {
    using type = allow_parallel_edge_tag;
};

}  // namespace boost

namespace snn {

struct VertexData {
    uint64_t id = 0;  // configuration index of a hidden vertex, else the id among its kind
    vertex_type type = vertex_type::hidden;
};

struct EdgeData {
    int16_t weight = 0;
    uint64_t dt = 0;
    source_type type = source_type::pos_spike;
};

// An edge as the graph walk handles it: its ends and its data.
struct EdgeDescriptor {
    size_t source = 0;
    size_t target = 0;
    EdgeData data;
};

// The adjacency lists of a graph copied into flat arrays, each list in its own order. A walk over
// every list of a large graph reads each list once; read from Boost's lists, whose nodes lie
// scattered in memory, every edge would cost a cache miss.
class FlatAdjacency {
public:
    // An out-edge in half the room of its target and `EdgeData`.
    class OutEdge {
    public:
        OutEdge() = default;
        OutEdge(size_t target, const EdgeData& data)
            : dt_(data.dt),
              target_(static_cast<uint32_t>(target)),
              weight_(data.weight),
              type_(static_cast<uint16_t>(data.type)) {}

        size_t target() const { return target_; }
        EdgeData data() const { return {weight_, dt_, static_cast<source_type>(type_)}; }

    private:
        uint64_t dt_ = 0;
        uint32_t target_ = 0;
        int16_t weight_ = 0;
        uint16_t type_ = 0;
    };

    std::span<const OutEdge> out_edges(size_t v) const {
        return {out_edges_.data() + out_begin_[v], out_edges_.data() + out_begin_[v + 1]};
    }
    std::span<const uint32_t> in_sources(size_t v) const {
        return {in_sources_.data() + in_begin_[v], in_sources_.data() + in_begin_[v + 1]};
    }

private:
    friend class ZorbiGraph;

    std::vector<size_t> out_begin_;
    std::vector<OutEdge> out_edges_;
    std::vector<size_t> in_begin_;
    std::vector<uint32_t> in_sources_;
};

using GraphColor = boost::default_color_type;
// Colour of a vertex with a spike edge into a hidden vertex that the walk has not taken yet.
inline constexpr GraphColor unplaced_source_color = boost::green_color;
// Colour of a source that the graph walk has taken.
inline constexpr GraphColor taken_source_color = boost::red_color;

// The network as the placer sees it: processor neurons (hidden vertices) and the grid's inputs
// and outputs, joined by spike and neuron-state edges. Every connect operation enforces the
// placer's rules; a refused operation leaves the graph unchanged.
class ZorbiGraph {
public:
    using VertexProperties = boost::property<boost::vertex_color_t, GraphColor, VertexData>;
    using Graph =
        boost::adjacency_list<graph_node_listS, boost::vecS, boost::bidirectionalS,
                              VertexProperties, EdgeData, boost::no_property, graph_node_listS>;

    ZorbiGraph() = default;

    size_t add_hidden_vertex(const TestVertex& config);
    std::pair<size_t, uint64_t> add_input_spike_vertex();
    std::pair<size_t, uint64_t> add_input_ns_vertex();
    uint64_t spike_from_vertex_to_output(size_t v, bool positive);
    uint64_t ns_from_vertex_to_output(size_t v);

    void connect_via_spike(size_t src, size_t dst, bool positive, short weight, size_t dt);
    void connect_via_ns(size_t src, size_t dst, size_t dt);

    const TestVertex& get_vertex_config(size_t v) const;
    const PredefineNeuronFlags& get_neuron_flags(size_t v) const;
    const PredefineNeuronParams& get_neuron_params(size_t v) const;
    std::optional<uint64_t> get_output_spike_id(size_t v) const;
    std::optional<uint64_t> get_output_ns_id(size_t v) const;
    uint64_t get_input_spike_id(size_t v) const;
    uint64_t get_input_ns_id(size_t v) const;
    std::vector<size_t> get_unconnected_input_spikes() const;
    // (hidden vertices the walk will place, neurons they need at 512 inputs a neuron)
    std::pair<uint64_t, uint64_t> get_number_of_hidden_vertices() const;
    uint64_t get_number_of_axons() const;
    std::optional<size_t> find_unplaced_source() const;
    // Throws std::length_error for a graph of 2^32 vertices or more.
    FlatAdjacency flat_adjacency() const;

    void visit_sources(size_t v, std::deque<size_t>& queue);
    void dt_transform();
    // Ascending by delay, and by target within one delay.
    static void sort_edges_by_dt(std::vector<EdgeDescriptor>& edges);
    void merge_repeat_edges();
    void print_graph(std::ostream& os) const;

    // Read access for the placer.
    const Graph& graph() const { return *graph_; }
    size_t vertex_count() const { return boost::num_vertices(*graph_); }
    const VertexData& vertex_data(size_t v) const { return (*graph_)[v]; }
    GraphColor color(size_t v) const { return boost::get(boost::vertex_color, *graph_, v); }
    void set_color(size_t v, GraphColor color);
    const std::vector<TestVertex>& configs() const { return configs_; }
    const std::unordered_set<size_t>& pos_output_vertices() const { return pos_output_vertices_; }
    const std::unordered_set<size_t>& neg_output_vertices() const { return neg_output_vertices_; }
    const std::unordered_set<size_t>& ns_output_vertices() const { return ns_output_vertices_; }
    const std::unordered_set<size_t>& connected_input_ns_vertices() const {
        return connected_input_ns_vertices_;
    }
    const std::unordered_set<size_t>& input_spike_vertices() const { return input_spike_vertices_; }
    uint64_t input_spike_count() const { return input_spike_count_; }
    uint64_t input_ns_count() const { return input_ns_count_; }
    uint64_t output_spike_count() const { return output_spike_count_; }
    uint64_t output_ns_count() const { return output_ns_count_; }

private:
    // Boost's adjacency list declares a copy constructor and thus never moves; kept on the heap,
    // the graph moves by pointer instead of copying every edge (the placer takes it by move).
    class GraphStorage {
    public:
        explicit GraphStorage(size_t vertices = 0) : graph_(new Graph(vertices)) {}
        GraphStorage(const GraphStorage& other) : graph_(new Graph(*other)) {}
        GraphStorage(GraphStorage&& other)
            : graph_(std::exchange(other.graph_, Pointer(new Graph))) {}
        GraphStorage& operator=(const GraphStorage& other) {
            if (this != &other) graph_.reset(new Graph(*other));
            return *this;
        }
        GraphStorage& operator=(GraphStorage&& other) noexcept {
            std::swap(graph_, other.graph_);
            return *this;
        }
        Graph& operator*() { return *graph_; }
        const Graph& operator*() const { return *graph_; }

    private:
        struct Deleter {
            void operator()(Graph* graph) const;
        };
        using Pointer = std::unique_ptr<Graph, Deleter>;

        Pointer graph_;
    };

    // Sign of the spikes that an input spike vertex fires into one target, and how many of its
    // edges lead there; spares the sign check a scan of long out-edge lists.
    struct TargetSign {
        bool positive = true;
        uint32_t edges = 0;
    };

    size_t add_output_spike_vertex_();
    size_t add_output_ns_vertex_();
    size_t add_vertex_(vertex_type type, uint64_t id);
    bool is_vertex_(size_t v) const { return v < vertex_count(); }
    vertex_type type_(size_t v) const { return (*graph_)[v].type; }
    void check_vertex_(size_t v) const;
    void check_placer_index_(size_t v, const char* operation) const;
    void add_spike_edge_(size_t src, size_t dst, const EdgeData& data);
    void forget_spike_edge_(size_t src, size_t dst);
    bool has_edge_(size_t src, size_t dst) const;
    std::string connection_text_(size_t src, size_t dst) const;

    GraphStorage graph_;
    std::vector<TestVertex> configs_;
    std::unordered_set<size_t> pos_output_vertices_;
    std::unordered_set<size_t> neg_output_vertices_;
    std::unordered_set<size_t> ns_output_vertices_;
    std::unordered_set<size_t> connected_input_ns_vertices_;
    std::unordered_set<size_t> input_spike_vertices_;
    uint64_t input_spike_count_ = 0;
    uint64_t input_ns_count_ = 0;
    uint64_t output_spike_count_ = 0;
    uint64_t output_ns_count_ = 0;
    std::unordered_map<size_t, std::unordered_map<size_t, TargetSign>> input_spike_signs_;
    // No vertex below it has the unplaced-source colour, so the search for the next source
    // does not start over at vertex 0 for every crossbar.
    mutable size_t unplaced_cursor_ = 0;
};

}  // namespace snn
