/*
 * Builds and edits the spiking-network graph that placement works on, and supplies the memory its
 * adjacency nodes live in. Vertices get a type and a per-type id, and a hidden vertex's id indexes
 * configs_. connect_via_spike and connect_via_ns check each edge before adding it, and keep the
 * input spike sign records and the unplaced-source color current. dt_transform and
 * merge_repeat_edges rewrite edges once the graph is built, and the counting, lookup,
 * flat_adjacency and visit_sources methods read it for the placer. Nodes come from a mutex-guarded
 * pool of size-classed chunks, and the storage deleter frees incidence lists in interleaved lanes.
 */
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

#include <snn/zorbi_error.h>
#include <snn/zorbi_graph.h>

namespace snn {

namespace {

// Divisor of both counts below: a hidden vertex with n inputs needs ceil(n / 512) neurons, and n
// same-delay edges of one source need ceil(n / 512) axons.
constexpr uint64_t axons_per_core = 512;

// Rounds up, e.g. ceil_div(1300, 512) = (1300 + 511) / 512 = 3.
uint64_t ceil_div(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Node sizes are rounded up to multiples of 8 bytes; each size up to 128 bytes has its own chunks,
// so that the nodes of one list kind lie side by side in order of creation. Larger requests go
// to the general allocator.
class GraphNodePool {
public:
    // Serves a class's free list first, else carves from the class's current chunk, adding a chunk
    // when fewer than node_bytes remain; e.g. 20 bytes is class 2, whose nodes are 24 bytes.
    void* allocate(size_t bytes) {
        const size_t size_class = class_of_(bytes);
        // Requests over 128 bytes bypass the pool and its lock, and so does a 0-byte request,
        // whose class computation wraps to a huge value.
        if (size_class >= size_classes) return ::operator new(bytes);
        const std::lock_guard lock(mutex_);
        // Counted on both pooled paths so that deallocate's decrement balances every pooled
        // allocation.
        ++live_nodes_;
        Class& nodes = classes_[size_class];
        if (nodes.free != nullptr) {
            FreeNode* node = nodes.free;
            nodes.free = node->next;
            return node;
        }
        const size_t node_bytes = (size_class + 1) * node_alignment;
        // A chunk tail shorter than one node is abandoned, not split.
        if (nodes.end - nodes.next < static_cast<std::ptrdiff_t>(node_bytes)) {
            add_chunk_(nodes);
        }
        void* node = nodes.next;
        nodes.next += node_bytes;
        return node;
    }

    // bytes must equal the size given to allocate, since it alone picks the class; the node is
    // pushed on that class's free list, its first 8 bytes reused as the link.
    void deallocate(void* node, size_t bytes) noexcept {
        const size_t size_class = class_of_(bytes);
        if (size_class >= size_classes) {
            ::operator delete(node);
            return;
        }
        const std::lock_guard lock(mutex_);
        Class& nodes = classes_[size_class];
        nodes.free = new (node) FreeNode{nodes.free};
        // When the last pooled node of any class comes back, every chunk is freed and every class
        // reset, so chunk sizes restart at 64 KiB and nodes on free lists vanish with their
        // chunks.
        if (--live_nodes_ == 0) release_chunks_();
    }

private:
    static constexpr size_t node_alignment = 8;
    static constexpr size_t size_classes = 16;
    // Each class's first chunk; each later one doubles, capped at huge_chunk_bytes: 64, 128, 256,
    // 512 KiB, 1 MiB, then 2 MiB from then on.
    static constexpr size_t first_chunk_bytes = size_t{64} << 10;
    // The size of a huge page: larger chunks are aligned to it and advised to use huge pages,
    // which spares the walk over millions of scattered nodes most of its address translations.
    static constexpr size_t huge_chunk_bytes = size_t{2} << 20;

    // Overlaid on a freed node; the smallest class is 8 bytes, enough for the link.
    struct FreeNode {
        FreeNode* next;
    };
    // Per-class state: free list head, the bump range [next, end) of the current chunk, and the
    // size of the class's next chunk.
    struct Class {
        FreeNode* free = nullptr;
        char* next = nullptr;
        char* end = nullptr;
        size_t chunk_bytes = first_chunk_bytes;
    };

    // Maps 1..8 bytes to 0, 9..16 to 1, 128 to 15 and 129 to 16, which is past the pooled classes.
    static size_t class_of_(size_t bytes) {
        return (bytes + node_alignment - 1) / node_alignment - 1;
    }

    void add_chunk_(Class& nodes) {
        const size_t bytes = nodes.chunk_bytes;
        // Reserving before allocating means push_back cannot throw once the chunk exists, so a
        // failed vector growth leaves no chunk unrecorded.
        chunks_.reserve(chunks_.size() + 1);
        void* chunk = bytes < huge_chunk_bytes ? std::malloc(bytes)
                                               : std::aligned_alloc(huge_chunk_bytes, bytes);
        if (chunk == nullptr) throw std::bad_alloc();
        // Chunks reaching 2 MiB are exactly 2 MiB because of the cap, a multiple of the alignment
        // given to aligned_alloc; the madvise result is not checked.
        if (bytes >= huge_chunk_bytes) madvise(chunk, bytes, MADV_HUGEPAGE);
        chunks_.push_back(chunk);
        nodes.next = static_cast<char*>(chunk);
        nodes.end = nodes.next + bytes;
        nodes.chunk_bytes = std::min(bytes * 2, huge_chunk_bytes);
    }

    // Frees the chunks of all classes together, because live_nodes_ counts pooled nodes of all
    // classes.
    void release_chunks_() noexcept {
        for (void* chunk : chunks_) std::free(chunk);
        chunks_.clear();
        classes_ = {};
    }

    std::mutex mutex_;
    std::array<Class, size_classes> classes_;
    std::vector<void*> chunks_;
    // Pooled nodes handed out and not yet returned, across all classes.
    size_t live_nodes_ = 0;
};

// Never destroyed: graphs in static storage may free their nodes after any static pool would be.
GraphNodePool& graph_node_pool() {
    // Built on first use; a function-local static is initialized once even when first calls race.
    static auto* pool = new GraphNodePool;
    return *pool;
}

}  // namespace

void* allocate_graph_node(size_t bytes) {
    return graph_node_pool().allocate(bytes);
}

void deallocate_graph_node(void* node, size_t bytes) noexcept {
    graph_node_pool().deallocate(node, bytes);
}

// Frees the incidence lists of many vertices in turns, one node of each list per turn: the nodes
// of one list lie scattered, and freeing them one after the other waits for every node to load,
// while the nodes of different lists load side by side. The edge list lies in order and is left
// to the graph's destructor.
void ZorbiGraph::GraphStorage::Deleter::operator()(Graph* graph) const {
    using OutEdgeList = std::remove_reference_t<decltype(graph->out_edge_list(0))>;
    using InEdgeList = std::remove_reference_t<decltype(boost::in_edge_list(*graph, 0))>;
    // One lane array holds both kinds of list, which needs them to be one type.
    static_assert(std::is_same_v<OutEdgeList, InEdgeList>);
    // Up to 16 lists are freed at the same time.
    constexpr size_t lanes = 16;
    std::array<OutEdgeList*, lanes> lane{};
    size_t next_list = 0;
    // List index 2v is v's out-edge list and 2v + 1 its in-edge list; e.g. index 7 is vertex 3's
    // in-edge list.
    const size_t lists = 2 * boost::num_vertices(*graph);
    // Hands out the next non-empty list in that order, or null once all are taken; next_list only
    // grows, so each list enters a lane once.
    const auto next_nonempty = [&]() -> OutEdgeList* {
        while (next_list < lists) {
            const size_t v = next_list / 2;
            OutEdgeList& list =
                next_list++ % 2 == 0 ? graph->out_edge_list(v) : boost::in_edge_list(*graph, v);
            if (!list.empty()) return &list;
        }
        return nullptr;
    };
    for (OutEdgeList*& list : lane) list = next_nonempty();
    // Each turn pops one node from every live lane, and a lane whose list empties takes the next
    // list; the loop ends after a turn finds every lane null.
    for (bool busy = true; busy;) {
        busy = false;
        for (OutEdgeList*& list : lane) {
            if (list == nullptr) continue;
            busy = true;
            list->pop_front();
            if (list->empty()) list = next_nonempty();
        }
    }
    // All incidence lists are empty here, so the graph's destructor is left the edge list and
    // vertex storage.
    delete graph;
}

size_t ZorbiGraph::add_vertex_(vertex_type type, uint64_t id) {
    // Every new vertex starts white.
    return boost::add_vertex(VertexProperties(boost::white_color, VertexData{id, type}), *graph_);
}

size_t ZorbiGraph::add_hidden_vertex(const TestVertex& config) {
    // The stored id is the config's index in configs_, which get_vertex_config and print_graph
    // read back.
    configs_.push_back(config);
    return add_vertex_(vertex_type::hidden, configs_.size() - 1);
}

std::pair<size_t, uint64_t> ZorbiGraph::add_input_spike_vertex() {
    // Ids count from 0 per type, apart from vertex indices: the third input spike vertex gets id 2
    // whatever its index.
    const uint64_t id = input_spike_count_++;
    const size_t v = add_vertex_(vertex_type::input_spike, id);
    // Kept so get_unconnected_input_spikes need not scan every vertex.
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
    // At most one output spike of each sign per source: a duplicate is reported by the set insert
    // before anything is added.
    if (!outputs.insert(v).second) {
        throw graph_construction_error(
            fmt::format("Vertex: {}, already has {} output spike target. Hidden vertex can send "
                        "only one output spike of each sign!",
                        v, positive ? "positive" : "negative"),
            v, std::nullopt);
    }
    const size_t out = add_output_spike_vertex_();
    // Weight 0 and delay 0 pass only because output spike targets are accepted before
    // connect_via_spike's zero-weight check.
    connect_via_spike(v, out, positive, 0, 0);
    return (*graph_)[out].id;
}

uint64_t ZorbiGraph::ns_from_vertex_to_output(size_t v) {
    // The same rule for neuron state outputs, one per vertex with no sign.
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
    return (*graph_)[out].id;
}

void ZorbiGraph::set_color(size_t v, GraphColor color) {
    boost::put(boost::vertex_color, *graph_, v, color);
    // Keeps unplaced_cursor_ at or below the lowest vertex with unplaced_source_color, since
    // find_unplaced_source only moves it forward; recoloring to another color leaves the cursor
    // where it is.
    if (color == unplaced_source_color && v < unplaced_cursor_) unplaced_cursor_ = v;
}

void ZorbiGraph::add_spike_edge_(size_t src, size_t dst, const EdgeData& data) {
    boost::add_edge(src, dst, data, *graph_);
    // For input spike sources, records per target the sign and the number of spike edges, so a
    // later edge of the other sign can be refused and forget_spike_edge_ drops the record only
    // with the last edge.
    if (type_(src) == vertex_type::input_spike) {
        auto& sign = input_spike_signs_[src][dst];
        sign.positive = data.type == source_type::pos_spike;
        ++sign.edges;
    }
}

// Undoes one add_spike_edge_ count; a source without a record, such as any non-input vertex,
// returns at once.
void ZorbiGraph::forget_spike_edge_(size_t src, size_t dst) {
    auto source_it = input_spike_signs_.find(src);
    if (source_it == input_spike_signs_.end()) return;
    auto target_it = source_it->second.find(dst);
    if (target_it != source_it->second.end() && --target_it->second.edges == 0) {
        source_it->second.erase(target_it);
    }
}

// True for an edge of any kind from src to dst; e.g. with out_degree(src) 3 and in_degree(dst)
// 1000 only three edges are examined.
bool ZorbiGraph::has_edge_(size_t src, size_t dst) const {
    // Scan the shorter of the two incidence lists.
    if (boost::out_degree(src, *graph_) <= boost::in_degree(dst, *graph_)) {
        for (auto [it, end] = boost::out_edges(src, *graph_); it != end; ++it) {
            if (boost::target(*it, *graph_) == dst) return true;
        }
        return false;
    }
    for (auto [it, end] = boost::in_edges(dst, *graph_); it != end; ++it) {
        if (boost::source(*it, *graph_) == src) return true;
    }
    return false;
}

std::string ZorbiGraph::connection_text_(size_t src, size_t dst) const {
    return fmt::format("Trying to connect vertex: {} of type: {} with vertex: {} of type: {}", src,
                       vertex_type_to_string(type_(src)), dst, vertex_type_to_string(type_(dst)));
}

// Checks run in order: both vertices exist, weight within -255..255, an input spike source keeps
// one sign per target, and the source is input spike or hidden. An output spike target then takes
// any weight and leaves the source's color alone; any other target must be hidden and the weight
// nonzero.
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
            // Only a record for this same target conflicts: an input with a positive edge to
            // vertex 9 may still send a negative spike to vertex 10.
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
    // Output spike edges skip the zero-weight check and do not mark the source as an unplaced
    // source.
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
    // A source with a spike edge into a hidden vertex becomes an unplaced source, pulling the
    // cursor back if needed.
    set_color(src, unplaced_source_color);
    add_spike_edge_(src, dst, data);
}

// Neuron state edges need delay 0, must not repeat any edge between the same pair, and are allowed
// only from input_ns to hidden or from hidden to output_ns; the stored edge has weight 0 and delay
// 0.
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
    // has_edge_ sees spike edges too, so a pair already joined by a spike edge is refused as well.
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
        // Records that this input neuron state vertex has a target.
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
    boost::add_edge(src, dst, EdgeData{0, 0, source_type::ns}, *graph_);
}

// Throws graph_construction_error; check_placer_index_ below reports the same bad index as
// placer_error naming the calling method.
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
    // The config index was stored as the vertex id by add_hidden_vertex.
    return configs_[(*graph_)[v].id];
}

const PredefineNeuronFlags& ZorbiGraph::get_neuron_flags(size_t v) const {
    // The index is checked here as a placer_error and again inside get_vertex_config, which also
    // throws for a vertex that is not hidden.
    check_placer_index_(v, "get_neuron_flags");
    return get_vertex_config(v).flags;
}

const PredefineNeuronParams& ZorbiGraph::get_neuron_params(size_t v) const {
    check_placer_index_(v, "get_neuron_params");
    return get_vertex_config(v).params;
}

std::optional<uint64_t> ZorbiGraph::get_output_spike_id(size_t v) const {
    check_placer_index_(v, "get_output_spike_id");
    // Another vertex type yields nullopt, not an error, unlike the input id lookups below.
    if (type_(v) != vertex_type::output_spike) return std::nullopt;
    return (*graph_)[v].id;
}

std::optional<uint64_t> ZorbiGraph::get_output_ns_id(size_t v) const {
    check_placer_index_(v, "get_output_ns_id");
    if (type_(v) != vertex_type::output_ns) return std::nullopt;
    return (*graph_)[v].id;
}

uint64_t ZorbiGraph::get_input_spike_id(size_t v) const {
    check_placer_index_(v, "get_input_spike_id");
    if (type_(v) != vertex_type::input_spike) {
        throw placer_error(
            fmt::format("Graph indexation error in: ZorbiGraph::get_input_spike_id. Try to get "
                        "input_spike_id, but vertex: {} has type: {}.",
                        v, vertex_type_to_string(type_(v))));
    }
    return (*graph_)[v].id;
}

uint64_t ZorbiGraph::get_input_ns_id(size_t v) const {
    check_placer_index_(v, "get_input_ns_id");
    if (type_(v) != vertex_type::input_ns) {
        throw placer_error(fmt::format(
            "Graph indexation error in: ZorbiGraph::get_input_ns_id. Try to get input_ns_id, but "
            "vertex: {} has type: {}.",
            v, vertex_type_to_string(type_(v))));
    }
    return (*graph_)[v].id;
}

std::vector<size_t> ZorbiGraph::get_unconnected_input_spikes() const {
    std::vector<size_t> result;
    for (size_t v : input_spike_vertices_) {
        // input_spike_vertices_ holds only input spike vertices, so each one with no out-edge is
        // reported without a type check.
        if (boost::out_degree(v, *graph_) == 0) result.push_back(v);
    }
    return result;
}

// Counts hidden vertices that have inputs or are unplaced sources, and the neurons they need: one
// without inputs, else ceil(inputs / 512); e.g. 1300 inputs need 3 neurons.
std::pair<uint64_t, uint64_t> ZorbiGraph::get_number_of_hidden_vertices() const {
    uint64_t count = 0;
    uint64_t neurons = 0;
    for (size_t v = 0; v < vertex_count(); ++v) {
        if (type_(v) != vertex_type::hidden) continue;
        const uint64_t inputs = boost::in_degree(v, *graph_);
        // A hidden vertex without inputs is counted only while it has unplaced_source_color.
        if (inputs == 0 && color(v) != unplaced_source_color) continue;
        ++count;
        neurons += inputs == 0 ? 1 : ceil_div(inputs, axons_per_core);
    }
    return {count, neurons};
}

uint64_t ZorbiGraph::get_number_of_axons() const {
    // The delays of each counted source's edges, gathered in one pass over the edge list: it
    // lies in memory in order of creation, while a source's out-edges are scattered.
    std::vector<size_t> slot(vertex_count() + 1, 0);
    // slot holds prefix sums of unplaced sources' out-degrees, so source v's delays go in
    // [slot[v], slot[v+1]); e.g. out-degrees 2, 0, 3 give 0, 2, 2, 5. Only positive spike edges to
    // hidden targets are written, so filled[v] marks where v's written delays end.
    for (size_t v = 0; v < vertex_count(); ++v) {
        const size_t edges = color(v) == unplaced_source_color ? boost::out_degree(v, *graph_) : 0;
        slot[v + 1] = slot[v] + edges;
    }
    std::vector<uint64_t> delays(slot.back());
    std::vector<size_t> filled(slot.begin(), slot.end() - 1);
    for (auto [it, end] = boost::edges(*graph_); it != end; ++it) {
        const size_t source = boost::source(*it, *graph_);
        const EdgeData& data = (*graph_)[*it];
        if (color(source) == unplaced_source_color && data.type == source_type::pos_spike &&
            type_(boost::target(*it, *graph_)) == vertex_type::hidden) {
            delays[filled[source]++] = data.dt;
        }
    }
    // Edges of one source and delay share axons: count the runs of equal delays.
    uint64_t axons = 0;
    // Each source's delays are sorted and each run of n equal delays takes ceil(n / 512) axons:
    // delays 2, 2, 5 take 2 axons, and 600 edges of delay 3 take 2.
    for (size_t v = 0; v < vertex_count(); ++v) {
        const auto first = delays.begin() + static_cast<std::ptrdiff_t>(slot[v]);
        const auto last = delays.begin() + static_cast<std::ptrdiff_t>(filled[v]);
        std::sort(first, last);
        for (auto run = first; run != last;) {
            const auto run_end = std::upper_bound(run, last, *run);
            axons += ceil_div(static_cast<uint64_t>(run_end - run), axons_per_core);
            run = run_end;
        }
    }
    return axons;
}

std::optional<size_t> ZorbiGraph::find_unplaced_source() const {
    const size_t count = vertex_count();
    // Vertices below the cursor are not rescanned unless set_color has pulled it back.
    while (unplaced_cursor_ < count && color(unplaced_cursor_) != unplaced_source_color) {
        ++unplaced_cursor_;
    }
    // nullopt when no vertex has unplaced_source_color.
    if (unplaced_cursor_ == count) return std::nullopt;
    return unplaced_cursor_;
}

// Every edge joins its source's out-edge list, its target's in-edge list and the edge list at
// their ends, and removals keep the order of the rest, so each adjacency list is the edge list
// restricted to its vertex: one pass over the edge list, which lies in memory in order of
// creation, fills every flat list in its order.
FlatAdjacency ZorbiGraph::flat_adjacency() const {
    FlatAdjacency flat;
    const size_t count = vertex_count();
    // Sources are stored as uint32_t, so a larger vertex count is refused rather than truncated.
    if (count > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error(
            fmt::format("A flat adjacency holds at most {} vertices, the graph has {}.",
                        std::numeric_limits<uint32_t>::max(), count));
    }
    flat.out_begin_.resize(count + 1, 0);
    flat.in_begin_.resize(count + 1, 0);
    for (size_t v = 0; v < count; ++v) {
        // Prefix sums of degrees give each vertex's range, e.g. out-degrees 2, 0, 1 give
        // out_begin_ 0, 2, 2, 3.
        flat.out_begin_[v + 1] = flat.out_begin_[v] + boost::out_degree(v, *graph_);
        flat.in_begin_[v + 1] = flat.in_begin_[v] + boost::in_degree(v, *graph_);
    }
    flat.out_edges_.resize(flat.out_begin_.back());
    flat.in_sources_.resize(flat.in_begin_.back());
    // Next free slot in each vertex's range, advanced as the edge list is walked.
    std::vector<size_t> out_filled(flat.out_begin_.begin(), flat.out_begin_.end() - 1);
    std::vector<size_t> in_filled(flat.in_begin_.begin(), flat.in_begin_.end() - 1);
    for (auto [it, end] = boost::edges(*graph_); it != end; ++it) {
        const size_t source = boost::source(*it, *graph_);
        const size_t target = boost::target(*it, *graph_);
        flat.out_edges_[out_filled[source]++] = {target, (*graph_)[*it]};
        flat.in_sources_[in_filled[target]++] = static_cast<uint32_t>(source);
    }
    return flat;
}

// Appends every in-neighbour of v that has unplaced_source_color to queue and recolors it
// taken_source_color, so a source enters the queue once however many of its targets are visited.
void ZorbiGraph::visit_sources(size_t v, std::deque<size_t>& queue) {
    check_vertex_(v);
    for (auto [it, end] = boost::in_edges(v, *graph_); it != end; ++it) {
        const size_t source = boost::source(*it, *graph_);
        if (color(source) == unplaced_source_color) {
            queue.push_back(source);
            set_color(source, taken_source_color);
        }
    }
}

// Within one delay by target, so that parallel edges (one source, one target, one delay) follow
// one another and the walk can sum each group before it judges it.
void ZorbiGraph::sort_edges_by_dt(std::vector<EdgeDescriptor>& edges) {
    std::sort(edges.begin(), edges.end(), [](const EdgeDescriptor& a, const EdgeDescriptor& b) {
        // std::sort is not stable, so edges equal in both delay and target keep no set order among
        // themselves.
        return a.data.dt != b.data.dt ? a.data.dt < b.data.dt : a.target < b.target;
    });
}

// Relays are inserted as the literal pass over the vertices would insert them, but the edges are
// not removed one by one: removing an edge from a long in-edge list costs a scan of that list.
// The adjacency lists only keep edges in creation order, so the graph is rebuilt once from the
// surviving edges followed by the new ones, which gives exactly the lists of the literal pass.
void ZorbiGraph::dt_transform() {
    // Returns without rebuilding when no delay exceeds max_spike_dt.
    bool any_long = false;
    for (auto [it, end] = boost::edges(*graph_); it != end && !any_long; ++it) {
        any_long = (*graph_)[*it].dt > max_spike_dt;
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
    // The bound is read each pass, so relays added during the loop are visited too; relay i is the
    // (i - original_count)-th one made, and relay_edges is indexed by that number.
    for (size_t i = 0; i < vertex_count(); ++i) {
        long_edges.clear();
        if (i < original_count) {
            for (auto [it, end] = boost::out_edges(i, *graph_); it != end; ++it) {
                if ((*graph_)[*it].dt > max_spike_dt) {
                    long_edges.push_back({i, boost::target(*it, *graph_), (*graph_)[*it]});
                    // Removed edges are marked by the address of their property, which the rebuild
                    // looks up again.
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
        // Recorded directly because the edge enters only the rebuilt graph; forget_spike_edge_
        // below drops one count per long edge moved to the relay.
        if (type_(i) == vertex_type::input_spike) {
            auto& sign = input_spike_signs_[i][relay];
            sign.positive = true;
            ++sign.edges;
        }
        const size_t first = new_edges.size();
        for (const EdgeDescriptor& edge : long_edges) {
            // The relay is an unplaced source only if some of its edges reach hidden vertices, as
            // connect_via_spike would mark it.
            if (type_(edge.target) == vertex_type::hidden) set_color(relay, unplaced_source_color);
            EdgeData data = edge.data;
            // The relay hop carries max_spike_dt and one more step is taken off: were max_spike_dt
            // 15, a delay of 40 becomes 15 to the relay and 24 onward, still long, so that relay
            // gets its own relay with 8 left.
            data.dt -= max_spike_dt + 1;
            new_edges.push_back({relay, edge.target, data, false});
            forget_spike_edge_(i, edge.target);
        }
        relay_edges.emplace_back(first, new_edges.size());
    }

    // Same vertex properties and colors, then surviving original edges in edge-list order, then
    // new edges in creation order, so every adjacency list keeps creation order.
    GraphStorage rebuilt(vertex_count());
    for (size_t v = 0; v < vertex_count(); ++v) {
        (*rebuilt)[v] = (*graph_)[v];
        boost::put(boost::vertex_color, *rebuilt, v, color(v));
    }
    for (auto [it, end] = boost::edges(*graph_); it != end; ++it) {
        if (removed_edges.count(it->get_property()) != 0) continue;
        boost::add_edge(boost::source(*it, *graph_), boost::target(*it, *graph_), (*graph_)[*it],
                        *rebuilt);
    }
    for (const NewEdge& edge : new_edges) {
        if (!edge.removed) boost::add_edge(edge.source, edge.target, edge.data, *rebuilt);
    }
    graph_ = std::move(rebuilt);
}

// Per vertex, positive spike edges sharing target and delay become one edge with their summed
// weight, e.g. 100, 50 and -20 become 130. The sum goes through connect_via_spike, so one outside
// -255..255, or zero into a hidden target, throws before any edge is removed.
void ZorbiGraph::merge_repeat_edges() {
    for (size_t v = 0; v < vertex_count(); ++v) {
        std::map<std::pair<size_t, uint64_t>, std::vector<Graph::edge_descriptor>> groups;
        for (auto [it, end] = boost::out_edges(v, *graph_); it != end; ++it) {
            if ((*graph_)[*it].type == source_type::pos_spike) {
                groups[{boost::target(*it, *graph_), (*graph_)[*it].dt}].push_back(*it);
            }
        }
        // Groups come in order of target, then delay; single edges stay as they are.
        for (const auto& [key, edges] : groups) {
            if (edges.size() < 2) continue;
            int16_t sum = 0;
            for (const auto& edge : edges) sum = static_cast<int16_t>(sum + (*graph_)[edge].weight);
            connect_via_spike(v, key.first, true, sum, key.second);
            // Each removed edge drops one count from an input spike sign record, which the merged
            // edge raised by one, leaving one.
            for (const auto& edge : edges) {
                forget_spike_edge_(v, key.first);
                boost::remove_edge(edge, *graph_);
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
            // Hidden vertices print their config, others their per-type id.
            os << " Has config: " << configs_[(*graph_)[v].id];
        } else {
            os << " Has id: " << (*graph_)[v].id;
        }
        os << " Fires to: ";
        for (auto [it, end] = boost::out_edges(v, *graph_); it != end; ++it) {
            const EdgeData& data = (*graph_)[*it];
            os << "Vertex " << boost::target(*it, *graph_)
               << " with type: " << edge_type_to_string(data.type)
               << " with weight: " << data.weight << " with dt: " << data.dt << ", ";
        }
        os << '\n';
        if (boost::out_degree(v, *graph_) > 0) ++with_edges;
    }
    os << "Vertex with edges > 0 : " << with_edges << '\n';
}

}  // namespace snn
