/*
 * Tests for ZorbiGraph. They check the exact texts that connect_via_spike and connect_via_ns
 * throw, the id and index queries, and the neuron and axon estimates. They also check that
 * dt_transform produces the same graph as a literal reference pass on random graphs, and they
 * cover placement colouring, merging of parallel edges, the flat adjacency view, and copy and
 * move. The helpers flatten edges into tuples in the order Boost yields them, so comparisons also
 * check order. The Vertices fixture fixes the vertex indices that the expected messages quote.
 */
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <snn/zorbi_error.h>
#include <snn/zorbi_graph.h>

namespace snn {
namespace {

using Edge = std::tuple<size_t, size_t, int, uint64_t, source_type>;

// Lists v's out-edges as (source, target, weight, dt, type) in Boost's iteration order, so two
// lists compare equal only if their order also matches.
std::vector<Edge> out_edges_of(const ZorbiGraph& graph, size_t v) {
    std::vector<Edge> edges;
    const auto& g = graph.graph();
    for (auto [it, end] = boost::out_edges(v, g); it != end; ++it) {
        edges.emplace_back(v, boost::target(*it, g), g[*it].weight, g[*it].dt, g[*it].type);
    }
    return edges;
}

// Same as out_edges_of but over in-edges, with v as the target of each tuple.
std::vector<Edge> in_edges_of(const ZorbiGraph& graph, size_t v) {
    std::vector<Edge> edges;
    const auto& g = graph.graph();
    for (auto [it, end] = boost::in_edges(v, g); it != end; ++it) {
        edges.emplace_back(boost::source(*it, g), v, g[*it].weight, g[*it].dt, g[*it].type);
    }
    return edges;
}

// Runs the call and returns the text of a graph_construction_error, or "no error" if it returns
// normally. Any other exception type escapes and fails the surrounding test.
template <typename Call>
std::string error_text(Call&& call) {
    try {
        call();
    } catch (const graph_construction_error& error) {
        return error.what();
    }
    return "no error";
}

// Builds six vertices whose indices the expected messages rely on: input 0, input_ns 1, hidden 2,
// hidden2 3, output 4 and output_ns 5.
struct Vertices {
    ZorbiGraph graph;
    size_t input = 0, input_ns = 0, hidden = 0, hidden2 = 0, output = 0, output_ns = 0;

    Vertices() {
        input = graph.add_input_spike_vertex().first;
        input_ns = graph.add_input_ns_vertex().first;
        hidden = graph.add_hidden_vertex({});
        hidden2 = graph.add_hidden_vertex({});
        // The output calls return an output id, not a vertex index (OutputsOnePerSign gets 0 and 1
        // back), so each new output vertex is read as the last index instead.
        graph.spike_from_vertex_to_output(hidden2, true);
        output = graph.vertex_count() - 1;
        graph.ns_from_vertex_to_output(hidden2);
        output_ns = graph.vertex_count() - 1;
    }
};

// Each case runs on a fresh fixture. An accepted call must add exactly one edge and a rejected one
// none, so a check that throws after inserting would be caught. A zero weight is accepted into an
// output but refused into a hidden vertex.
TEST(ZorbiGraph, ConnectViaSpikeChecksInOrder) {
    struct Case {
        const char* name;
        // Member pointers let a case name its endpoints before any fixture exists; v.*c.src reads
        // them from the fixture built for that case.
        size_t Vertices::*src;
        size_t Vertices::*dst;
        bool positive;
        short weight;
        std::string expected;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"max weight", &Vertices::input, &Vertices::hidden, true, 255, ""},
        {"min weight", &Vertices::hidden2, &Vertices::hidden, true, -255, ""},
        {"weight above", &Vertices::input, &Vertices::hidden, true, 256,
         "Out of bounds weight value: 256, between vertex: 0 of type: input_spike and vertex: "
         "2of type: hidden."},
        {"weight below", &Vertices::input, &Vertices::hidden, true, -256,
         "Out of bounds weight value: -256, between vertex: 0 of type: input_spike and vertex: "
         "2of type: hidden."},
        {"from output", &Vertices::output, &Vertices::hidden, true, 1,
         "Trying to connect vertex: 4 of type: output_spike with vertex: 2 of type: hidden by "
         "spike, which is prohibited."},
        {"from input ns", &Vertices::input_ns, &Vertices::hidden, true, 1,
         "Trying to connect vertex: 1 of type: input_ns with vertex: 2 of type: hidden by spike, "
         "which is prohibited."},
        {"zero weight to output", &Vertices::input, &Vertices::output, false, 0, ""},
        {"zero weight to hidden", &Vertices::input, &Vertices::hidden, true, 0,
         "Trying to connect vertex: 0 of type: input_spike with vertex: 2 of type: hidden by "
         "spike with zero weight, which is prohibited. No need to connect such vertices."},
        {"into input", &Vertices::hidden, &Vertices::input, true, 1,
         "Trying to connect vertex: 2 of type: hidden with vertex: 0 of type: input_spike by "
         "spike, which is prohibited."},
        {"into output ns", &Vertices::hidden, &Vertices::output_ns, true, 1,
         "Trying to connect vertex: 2 of type: hidden with vertex: 5 of type: output_ns by "
         "spike, which is prohibited."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps edges from earlier accepted cases from triggering the sign
        // or duplicate rules.
        Vertices v;
        const auto edges_before = boost::num_edges(v.graph.graph());
        const auto text = error_text(
            [&] { v.graph.connect_via_spike(v.*c.src, v.*c.dst, c.positive, c.weight, 3); });
        if (c.expected.empty()) {
            EXPECT_EQ(text, "no error");
            EXPECT_EQ(boost::num_edges(v.graph.graph()), edges_before + 1);
        } else {
            EXPECT_EQ(text, c.expected);
            EXPECT_EQ(boost::num_edges(v.graph.graph()), edges_before);
        }
    }
}

// The weight 1000 is out of range, yet the existence message is thrown, so existence is checked
// before the weight. With both vertices missing, only the source is named.
TEST(ZorbiGraph, ConnectViaSpikeRefusesMissingVertices) {
    Vertices v;
    EXPECT_EQ(error_text([&] { v.graph.connect_via_spike(99, 98, true, 1000, 0); }),
              "Can't connect non-existing source vertex: 99, to target vertex: 98");
    EXPECT_EQ(error_text([&] { v.graph.connect_via_spike(0, 98, true, 1000, 0); }),
              "Can't connect source vertex: 0, to non-existing target vertex: 98");
}

// Parallel edges of the same sign from an input are accepted, giving two edges. The opposite sign
// toward the same target is refused.
TEST(ZorbiGraph, InputSpikeKeepsOneSignPerTarget) {
    Vertices v;
    v.graph.connect_via_spike(v.input, v.hidden, true, 5, 1);
    v.graph.connect_via_spike(v.input, v.hidden, true, 6, 1);
    EXPECT_EQ(out_edges_of(v.graph, v.input).size(), 2u);
    try {
        v.graph.connect_via_spike(v.input, v.hidden, false, 5, 1);
        FAIL() << "opposite sign accepted";
    } catch (const graph_construction_error& error) {
        EXPECT_STREQ(error.what(),
                     "Input vertex: 0, already has graph target with opposite sign.Input spike "
                     "vertex can fire only spikes with same signs!");
        // first() carries the input's vertex index, and second() is false here, as was the
        // positive argument of the refused call.
        EXPECT_EQ(error.first(), 0u);
        EXPECT_FALSE(error.second());
    }
    // A hidden source may mix signs towards one target.
    v.graph.connect_via_spike(v.hidden2, v.hidden, true, 5, 1);
    v.graph.connect_via_spike(v.hidden2, v.hidden, false, 5, 1);
    // A spike edge into a hidden target colours its hidden source as a source still to be placed.
    EXPECT_EQ(v.graph.color(v.hidden2), unplaced_source_color);
}

// Output ids count from zero separately for spike and neuron-state outputs. One vertex may have
// one spike output per sign and only one neuron-state output.
TEST(ZorbiGraph, OutputsOnePerSign) {
    ZorbiGraph graph;
    const size_t h = graph.add_hidden_vertex({});
    EXPECT_EQ(graph.spike_from_vertex_to_output(h, true), 0u);
    EXPECT_EQ(graph.spike_from_vertex_to_output(h, false), 1u);
    EXPECT_THROW(graph.spike_from_vertex_to_output(h, true), graph_construction_error);
    EXPECT_EQ(graph.ns_from_vertex_to_output(h), 0u);
    EXPECT_EQ(error_text([&] { graph.ns_from_vertex_to_output(h); }),
              "Vertex: 0, already has output neuron state target. Hidden vertex can send only one "
              "neuron state to output!");
    // An output edge does not make the vertex a source to place.
    EXPECT_EQ(graph.color(h), boost::white_color);
    EXPECT_FALSE(graph.find_unplaced_source());
}

// The extra input_ns vertex becomes index 6. A neuron-state edge needs dt 0, and at most one may
// join a given vertex pair.
TEST(ZorbiGraph, ConnectViaNsRules) {
    Vertices v;
    const size_t ns2 = v.graph.add_input_ns_vertex().first;
    v.graph.connect_via_ns(v.input_ns, v.hidden, 0);
    // Only a successful connect_via_ns records the input_ns vertex as connected.
    EXPECT_EQ(v.graph.connected_input_ns_vertices().count(v.input_ns), 1u);
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { v.graph.connect_via_ns(ns2, v.hidden, 1); },
         "Out of bounds ns dt value: 1, between vertex: 6 of type: input_ns and vertex: 2of type: "
         "hidden."},
        {[&] { v.graph.connect_via_ns(v.input_ns, v.hidden, 0); },
         "Between vertex: 1 of type: input_ns and vertex: 2of type: hidden ns connection already "
         "exsit! Only one ns connection per vertices pair."},
        {[&] { v.graph.connect_via_ns(ns2, v.output_ns, 0); },
         "Trying to connect vertex: 6 of type: input_ns with vertex: 5 of type: output_ns by "
         "neuron state, which is prohibited."},
        {[&] { v.graph.connect_via_ns(v.hidden, v.hidden2, 0); },
         "Trying to connect vertex: 2 of type: hidden with vertex: 3 of type: hidden by neuron "
         "state, which is not implemented."},
        {[&] { v.graph.connect_via_ns(v.hidden, v.output, 0); },
         "Trying to connect vertex: 2 of type: hidden with vertex: 4 of type: output_spike by "
         "neuron state, which is prohibited."},
        {[&] { v.graph.connect_via_ns(v.input, v.hidden, 0); },
         "Trying to connect vertex: 0 of type: input_spike with vertex: 2 of type: hidden by "
         "neuron state, which is prohibited."},
        {[&] { v.graph.connect_via_ns(v.input, 77, 0); },
         "Can't connect source vertex: 0, to non-existing target vertex: 77"},
    };
    // Every call here must fail; otherwise error_text returns "no error" and the comparison fails.
    for (const auto& [call, expected] : cases) EXPECT_EQ(error_text(call), expected);
    // None of ns2's attempts succeeded, so it was never recorded as connected.
    EXPECT_EQ(v.graph.connected_input_ns_vertices().count(ns2), 0u);
}

// Ids are counted per vertex kind, so the first vertex of each kind has id 0. get_output_spike_id
// on a hidden vertex returns an empty result rather than throwing.
TEST(ZorbiGraph, QueriesCheckIndexesAndTypes) {
    Vertices v;
    TestVertex config;
    config.params.leak = -3;
    const size_t h = v.graph.add_hidden_vertex(config);
    EXPECT_EQ(v.graph.get_neuron_params(h).leak, -3);
    EXPECT_EQ(v.graph.get_input_spike_id(v.input), 0u);
    EXPECT_EQ(v.graph.get_input_ns_id(v.input_ns), 0u);
    EXPECT_EQ(v.graph.get_output_spike_id(v.output), 0u);
    EXPECT_FALSE(v.graph.get_output_spike_id(v.hidden));
    EXPECT_EQ(v.graph.get_output_ns_id(v.output_ns), 0u);

    // Index 1000 lies beyond the seven vertices of this fixture.
    const size_t bad = 1000;
    const std::vector<std::pair<std::function<void()>, std::string>> placer_cases = {
        {[&] { v.graph.get_neuron_flags(bad); },
         "Graph indexation error in: ZorbiGraph::get_neuron_flags."},
        {[&] { v.graph.get_neuron_params(bad); },
         "Graph indexation error in: ZorbiGraph::get_neuron_params."},
        {[&] { v.graph.get_output_spike_id(bad); },
         "Graph indexation error in: ZorbiGraph::get_output_spike_id."},
        {[&] { v.graph.get_output_ns_id(bad); },
         "Graph indexation error in: ZorbiGraph::get_output_ns_id."},
        {[&] { v.graph.get_input_spike_id(bad); },
         "Graph indexation error in: ZorbiGraph::get_input_spike_id."},
        {[&] { v.graph.get_input_spike_id(v.hidden); },
         "Graph indexation error in: ZorbiGraph::get_input_spike_id. Try to get input_spike_id, "
         "but vertex: 2 has type: hidden."},
        {[&] { v.graph.get_input_ns_id(v.input); },
         "Graph indexation error in: ZorbiGraph::get_input_ns_id. Try to get input_ns_id, but "
         "vertex: 0 has type: input_spike."},
    };
    // A call that does not throw is recorded with ADD_FAILURE so the loop goes on. Exception types
    // other than placer_error escape and fail the test.
    for (const auto& [call, expected] : placer_cases) {
        try {
            call();
            ADD_FAILURE() << "no error for " << expected;
        } catch (const placer_error& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    EXPECT_EQ(error_text([&] { v.graph.get_vertex_config(v.input); }),
              "Something goes wrong inside ZorbiGraph::get_vertex_config: Non hidden vertex, "
              "doesn't contain configuration!");
    // Unlike the id queries, the config and visit calls throw graph_construction_error on a bad
    // index.
    EXPECT_THROW(v.graph.get_vertex_config(bad), graph_construction_error);
    std::deque<size_t> queue;
    EXPECT_THROW(v.graph.visit_sources(bad, queue), graph_construction_error);
}

// One input sends 512 edges at dt 1 and one at dt 2, giving one axon per (source, dt) group of up
// to 512 edges: 1 + 1 = 2. The 513 targets each have a single input, so they need 513 neurons.
TEST(ZorbiGraph, EstimatesOfNeuronsAndAxons) {
    ZorbiGraph graph;
    const size_t in = graph.add_input_spike_vertex().first;
    std::vector<size_t> hidden;
    for (int i = 0; i < 514; ++i) hidden.push_back(graph.add_hidden_vertex({}));
    for (int i = 0; i < 512; ++i) graph.connect_via_spike(in, hidden[i], true, 1, 1);
    graph.connect_via_spike(in, hidden[512], true, 1, 2);
    // A vertex whose only edge leads to an output is neither counted nor placed.
    graph.spike_from_vertex_to_output(hidden[513], true);
    EXPECT_EQ(graph.get_number_of_axons(), 2u);
    EXPECT_EQ(graph.get_number_of_hidden_vertices(), std::make_pair(uint64_t{513}, uint64_t{513}));

    // The fan_in graph reverses the shape: many edges converge on a single target instead of
    // spreading from the source.
    ZorbiGraph fan_in;
    const size_t target = fan_in.add_hidden_vertex({});
    const size_t source = fan_in.add_input_spike_vertex().first;
    for (int i = 0; i < 513; ++i) fan_in.connect_via_spike(source, target, true, 1, 1);
    // 513 inputs need two neurons; 513 edges of one delay need two axons.
    EXPECT_EQ(fan_in.get_number_of_hidden_vertices(), std::make_pair(uint64_t{1}, uint64_t{2}));
    EXPECT_EQ(fan_in.get_number_of_axons(), 2u);
    // The hidden vertex was added first, so the input is index 1 and is the only vertex coloured
    // for placement.
    EXPECT_EQ(fan_in.find_unplaced_source(), source);
}

// Each relay takes an edge of dt 30 and removes 31 from the delay still left. For example, 100
// gives 69, then 38, then 7, so the chain is 30, 30, 30, 7. A delay of 30 passes through
// unchanged.
TEST(ZorbiGraph, DtTransformInsertsRelays) {
    struct Case {
        uint64_t dt;
        std::vector<uint64_t> chain;  // delays from the input to the target
    };
    for (const Case& c :
         std::vector<Case>{{30, {30}}, {31, {30, 0}}, {62, {30, 30, 0}}, {100, {30, 30, 30, 7}}}) {
        SCOPED_TRACE(c.dt);
        ZorbiGraph graph;
        const size_t in = graph.add_input_spike_vertex().first;
        const size_t target = graph.add_hidden_vertex({});
        graph.connect_via_spike(in, target, false, -7, c.dt);
        graph.dt_transform();
        // One new vertex per relay, so chain.size() - 1 vertices are added.
        EXPECT_EQ(graph.vertex_count(), 2 + c.chain.size() - 1);
        size_t v = in;
        for (size_t i = 0; i < c.chain.size(); ++i) {
            const auto edges = out_edges_of(graph, v);
            ASSERT_EQ(edges.size(), 1u);
            EXPECT_EQ(std::get<3>(edges[0]), c.chain[i]);
            // Relay hops carry weight 1 as pos_spike. Only the last hop keeps the edge's own
            // weight -7 and its neg_spike type.
            const bool last = i + 1 == c.chain.size();
            EXPECT_EQ(std::get<2>(edges[0]), last ? -7 : 1);
            EXPECT_EQ(std::get<4>(edges[0]),
                      last ? source_type::neg_spike : source_type::pos_spike);
            v = std::get<1>(edges[0]);
            if (!last) {
                EXPECT_EQ(graph.vertex_data(v).type, vertex_type::hidden);
                const auto& relay = graph.get_vertex_config(v);
                EXPECT_TRUE(relay.flags.is_reset && relay.flags.do_not_save);
                EXPECT_EQ(relay.params.ath, 1);
                EXPECT_EQ(graph.color(v), unplaced_source_color);
            }
        }
        EXPECT_EQ(v, target);
    }
}

// The literal pass: per vertex, one relay for its long edges, each edge removed one by one.
void literal_dt_transform(ZorbiGraph::Graph& g) {
    for (size_t i = 0; i < boost::num_vertices(g); ++i) {
        std::vector<ZorbiGraph::Graph::edge_descriptor> long_edges;
        // Long edges are gathered before any change, so adding and removing edges of i does not
        // disturb the iteration over them.
        for (auto [it, end] = boost::out_edges(i, g); it != end; ++it) {
            if (g[*it].dt > 30) long_edges.push_back(*it);
        }
        if (long_edges.empty()) continue;
        const size_t relay = boost::add_vertex(
            ZorbiGraph::VertexProperties(boost::white_color, VertexData{0, vertex_type::hidden}),
            g);
        // The source is marked unconditionally, while the relay starts white and is marked only
        // once it feeds a hidden target.
        boost::put(boost::vertex_color, g, i, unplaced_source_color);
        // Only one relay edge is added per vertex, however many long edges that vertex had.
        boost::add_edge(i, relay, EdgeData{1, 30, source_type::pos_spike}, g);
        for (const auto& edge : long_edges) {
            const size_t target = boost::target(edge, g);
            EdgeData data = g[edge];
            // For example, a delay of 40 becomes 9 on the relay's edge.
            data.dt -= 31;
            if (g[target].type == vertex_type::hidden) {
                boost::put(boost::vertex_color, g, relay, unplaced_source_color);
            }
            boost::add_edge(relay, target, data, g);
            boost::remove_edge(edge, g);
        }
    }
}

// The seed is fixed, so each of the 40 rounds is reproducible. Edge order and colour are compared
// per vertex, and the full edge sequence is compared as well.
TEST(ZorbiGraph, DtTransformMatchesLiteralPassOnRandomGraphs) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        ZorbiGraph graph;
        std::vector<size_t> sources;
        std::vector<size_t> hidden;
        for (int i = 0; i < 4; ++i) sources.push_back(graph.add_input_spike_vertex().first);
        for (int i = 0; i < 12; ++i) hidden.push_back(graph.add_hidden_vertex({}));
        sources.insert(sources.end(), hidden.begin(), hidden.end());
        // This adds an output vertex, so relays must also index correctly past non-hidden
        // vertices.
        graph.spike_from_vertex_to_output(hidden[0], true);
        for (int e = 0; e < 60; ++e) {
            const size_t src = sources[random() % sources.size()];
            const size_t dst = hidden[random() % hidden.size()];
            // An input's sign follows its index parity, so it never mixes signs toward a target,
            // which connect_via_spike would refuse. Hidden sources draw a random sign.
            const bool positive = graph.vertex_data(src).type == vertex_type::hidden
                                      ? random() % 2 == 0
                                      : src % 2 == 0;
            // Weights fall in 1..200 and delays in 0..79, so some edges need up to two relays.
            graph.connect_via_spike(src, dst, positive, static_cast<short>(random() % 200 + 1),
                                    random() % 80);
        }
        // The reference input is a copy taken before the transform, so both passes start from
        // identical graphs.
        ZorbiGraph::Graph expected = graph.graph();
        literal_dt_transform(expected);
        graph.dt_transform();
        const auto& actual = graph.graph();
        ASSERT_EQ(boost::num_vertices(actual), boost::num_vertices(expected));
        ZorbiGraph copy;
        for (size_t v = 0; v < boost::num_vertices(actual); ++v) {
            std::vector<Edge> out_expected, in_expected;
            for (auto [it, end] = boost::out_edges(v, expected); it != end; ++it) {
                out_expected.emplace_back(v, boost::target(*it, expected), expected[*it].weight,
                                          expected[*it].dt, expected[*it].type);
            }
            for (auto [it, end] = boost::in_edges(v, expected); it != end; ++it) {
                in_expected.emplace_back(boost::source(*it, expected), v, expected[*it].weight,
                                         expected[*it].dt, expected[*it].type);
            }
            EXPECT_EQ(out_edges_of(graph, v), out_expected);
            EXPECT_EQ(in_edges_of(graph, v), in_expected);
            EXPECT_EQ(graph.color(v), boost::get(boost::vertex_color, expected, v));
        }
        std::vector<Edge> all_actual, all_expected;
        for (auto [it, end] = boost::edges(actual); it != end; ++it) {
            all_actual.emplace_back(boost::source(*it, actual), boost::target(*it, actual),
                                    actual[*it].weight, actual[*it].dt, actual[*it].type);
        }
        for (auto [it, end] = boost::edges(expected); it != end; ++it) {
            all_expected.emplace_back(boost::source(*it, expected), boost::target(*it, expected),
                                      expected[*it].weight, expected[*it].dt, expected[*it].type);
        }
        EXPECT_EQ(all_actual, all_expected);
    }
}

// After the transform the input's only edge leads to a relay, so no edge from in to target remains
// for the sign check to find.
TEST(ZorbiGraph, DtTransformKeepsSignChecks) {
    ZorbiGraph graph;
    const size_t in = graph.add_input_spike_vertex().first;
    const size_t target = graph.add_hidden_vertex({});
    graph.connect_via_spike(in, target, true, 3, 40);
    graph.dt_transform();
    // The long edge is gone, so the input may now fire negative spikes into the target.
    EXPECT_NO_THROW(graph.connect_via_spike(in, target, false, 3, 1));
}

// Edgeless vertices are never sources. A spike edge marks its source, and taken_source_color hides
// it from the search.
TEST(ZorbiGraph, FindUnplacedSourceFollowsColours) {
    ZorbiGraph graph;
    std::vector<size_t> v;
    for (int i = 0; i < 5; ++i) v.push_back(graph.add_hidden_vertex({}));
    EXPECT_FALSE(graph.find_unplaced_source());
    graph.connect_via_spike(v[3], v[0], true, 1, 0);
    EXPECT_EQ(graph.find_unplaced_source(), 3u);
    graph.set_color(3, taken_source_color);
    EXPECT_FALSE(graph.find_unplaced_source());
    graph.connect_via_spike(v[1], v[0], true, 1, 0);
    EXPECT_EQ(graph.find_unplaced_source(), 1u);
}

// The in-edges arrive as b, a, b. The queue keeps the first occurrence of each source, b then a,
// and the visited sources are coloured as taken.
TEST(ZorbiGraph, VisitSourcesTakesUnplacedSourcesInInEdgeOrder) {
    ZorbiGraph graph;
    const size_t target = graph.add_hidden_vertex({});
    const size_t a = graph.add_input_spike_vertex().first;
    const size_t b = graph.add_hidden_vertex({});
    graph.connect_via_spike(b, target, true, 1, 0);
    graph.connect_via_spike(a, target, true, 1, 0);
    graph.connect_via_spike(b, target, true, 1, 0);
    std::deque<size_t> queue;
    graph.visit_sources(target, queue);
    EXPECT_EQ(queue, (std::deque<size_t>{b, a}));
    EXPECT_EQ(graph.color(a), taken_source_color);
}

// Positive edges with the same ends and dt are summed: 100 + 20 at dt 2 gives 120. The lone dt 3
// edge is unchanged and comes first.
TEST(ZorbiGraph, MergeRepeatEdgesSumsPositiveGroups) {
    ZorbiGraph graph;
    const size_t src = graph.add_hidden_vertex({});
    const size_t dst = graph.add_hidden_vertex({});
    graph.connect_via_spike(src, dst, true, 100, 2);
    graph.connect_via_spike(src, dst, true, 50, 3);
    graph.connect_via_spike(src, dst, true, 20, 2);
    graph.merge_repeat_edges();
    EXPECT_EQ(out_edges_of(graph, src),
              (std::vector<Edge>{{src, dst, 50, 3, source_type::pos_spike},
                                 {src, dst, 120, 2, source_type::pos_spike}}));
    // A merge of 50 + 220 = 270 at dt 3 would exceed 255, so the merge throws and the three edges
    // are left as they were.
    graph.connect_via_spike(src, dst, true, 220, 3);
    EXPECT_THROW(graph.merge_repeat_edges(), graph_construction_error);
    EXPECT_EQ(out_edges_of(graph, src).size(), 3u);
}

TEST(ZorbiGraph, UnconnectedInputsAndListing) {
    ZorbiGraph graph;
    const size_t used = graph.add_input_spike_vertex().first;
    const size_t unused = graph.add_input_spike_vertex().first;
    const size_t h = graph.add_hidden_vertex({});
    graph.connect_via_spike(used, h, true, 4, 9);
    // Only inputs without any out-edge are listed as unconnected.
    EXPECT_EQ(graph.get_unconnected_input_spikes(), std::vector<size_t>{unused});
    std::ostringstream listing;
    graph.print_graph(listing);
    // The listing prints the colour as a number and separates target entries with a comma and a
    // space.
    EXPECT_NE(listing.str().find("Vertex with index: 0 with type: input_spike with color: 2 Has "
                                 "id: 0 Fires to: Vertex 2 with type: pos_spike with weight: 4 "
                                 "with dt: 9, "),
              std::string::npos);
    // Only vertex 0 has out-edges, so the count is one.
    EXPECT_NE(listing.str().find("Vertex with edges > 0 : 1"), std::string::npos);
}

// A random graph with parallel edges, inputs, outputs, long delays and removed edges.
ZorbiGraph random_graph(std::mt19937& random, bool transform) {
    ZorbiGraph graph;
    std::vector<size_t> sources;
    std::vector<size_t> hidden;
    for (int i = 0; i < 5; ++i) sources.push_back(graph.add_input_spike_vertex().first);
    for (int i = 0; i < 30; ++i) hidden.push_back(graph.add_hidden_vertex({}));
    sources.insert(sources.end(), hidden.begin(), hidden.end());
    // The output edges start from hidden vertices 0, 7, 14 and 21.
    for (int i = 0; i < 4; ++i) graph.spike_from_vertex_to_output(hidden[i * 7], true);
    for (int e = 0; e < 300; ++e) {
        const size_t src = sources[random() % sources.size()];
        const size_t dst = hidden[random() % hidden.size()];
        // Inputs keep one sign by index parity as above. Hidden sources are positive on three
        // draws in four.
        const bool positive =
            graph.vertex_data(src).type == vertex_type::hidden ? random() % 4 != 0 : src % 2 == 0;
        graph.connect_via_spike(src, dst, positive, static_cast<short>(random() % 9 + 1),
                                random() % 70);
    }
    if (transform) graph.dt_transform();
    // The merge decision draws from the same generator, so it also shifts the random values of
    // later rounds.
    if (random() % 2 == 0) graph.merge_repeat_edges();
    return graph;
}

// The flat view must yield out-edges with the same data and order as Boost, and in-sources in the
// order of the in-edges.
TEST(ZorbiGraph, FlatAdjacencyHoldsEveryListInOrder) {
    std::mt19937 random(11);
    for (int round = 0; round < 30; ++round) {
        const ZorbiGraph graph = random_graph(random, round % 3 != 0);
        const FlatAdjacency flat = graph.flat_adjacency();
        for (size_t v = 0; v < graph.vertex_count(); ++v) {
            std::vector<Edge> out;
            for (const FlatAdjacency::OutEdge& edge : flat.out_edges(v)) {
                const EdgeData data = edge.data();
                out.emplace_back(v, edge.target(), data.weight, data.dt, data.type);
            }
            EXPECT_EQ(out, out_edges_of(graph, v));
            std::vector<size_t> expected_sources;
            for (const Edge& edge : in_edges_of(graph, v)) {
                expected_sources.push_back(std::get<0>(edge));
            }
            const auto sources = flat.in_sources(v);
            EXPECT_EQ(std::vector<size_t>(sources.begin(), sources.end()), expected_sources);
        }
    }
}

// The expected count covers only sources coloured for placement, and only their pos_spike edges
// into hidden vertices. These are grouped by dt and rounded up per 512, so a group of 513 edges
// counts 2.
TEST(ZorbiGraph, AxonEstimateMatchesCountPerSourceAndDelay) {
    std::mt19937 random(5);
    for (int round = 0; round < 30; ++round) {
        const ZorbiGraph graph = random_graph(random, round % 2 == 0);
        uint64_t expected = 0;
        for (size_t v = 0; v < graph.vertex_count(); ++v) {
            if (graph.color(v) != unplaced_source_color) continue;
            std::map<uint64_t, uint64_t> edges_by_dt;
            for (const Edge& edge : out_edges_of(graph, v)) {
                if (std::get<4>(edge) == source_type::pos_spike &&
                    graph.vertex_data(std::get<1>(edge)).type == vertex_type::hidden) {
                    ++edges_by_dt[std::get<3>(edge)];
                }
            }
            for (const auto& [dt, edges] : edges_by_dt) expected += (edges + 511) / 512;
        }
        EXPECT_EQ(graph.get_number_of_axons(), expected);
    }
}

// The copy and the moved-to graph must match edge for edge, including order.
TEST(ZorbiGraph, CopiesAndMovesKeepTheGraph) {
    std::mt19937 random(3);
    ZorbiGraph original = random_graph(random, true);
    const ZorbiGraph copy = original;
    ZorbiGraph moved = std::move(original);
    ASSERT_EQ(moved.vertex_count(), copy.vertex_count());
    for (size_t v = 0; v < copy.vertex_count(); ++v) {
        EXPECT_EQ(out_edges_of(moved, v), out_edges_of(copy, v));
        EXPECT_EQ(in_edges_of(moved, v), in_edges_of(copy, v));
    }
    // A moved-from graph holds no vertices rather than no storage.
    EXPECT_EQ(original.vertex_count(), 0u);
}

}  // namespace
}  // namespace snn
