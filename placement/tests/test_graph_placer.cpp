/*
 * Checks GraphPlacer, the walk that turns a graph into crossbars. Each source gets one row per
 * distinct delay, linked by resend steps, and each hidden vertex it reaches gets one column.
 * Parallel edges of one delay sum into a single cell. The tests cover start positions of later
 * crossbars, refusal of sums outside -255..255 and of unsupported graphs, and relay columns for
 * long delays. Last, they compare the real walk with literal_walk, a direct breadth-first reading
 * of the graph's lists.
 */
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <snn/graph_placer.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

// This starts the walk at row 0, column 0 with an empty logger and returns the first crossbar, or
// nullptr if place finds nothing.
std::unique_ptr<CrossBar> walk(const std::shared_ptr<ZorbiGraph>& graph, GraphPlacer& placer) {
    std::shared_ptr<spdlog::logger> logger;
    placer.init_placer(graph, logger);
    if (!placer.place(0, 0)) return nullptr;
    return placer.get_placed_crossbar();
}

TEST(GraphPlacer, RowsPerDelayColumnsPerHiddenVertex) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t s = graph->add_input_spike_vertex().first;
    const size_t a = graph->add_hidden_vertex({});
    const size_t b = graph->add_hidden_vertex({});
    const size_t c = graph->add_hidden_vertex({});
    // Three edges from one source at delays 7, 3 and 3 need only two rows, one for each distinct
    // delay.
    graph->connect_via_spike(s, c, true, 9, 7);
    graph->connect_via_spike(s, a, true, 5, 3);
    graph->connect_via_spike(s, b, true, 6, 3);
    GraphPlacer placer;
    const auto bar = walk(graph, placer);
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->cols(), 3u);
    ASSERT_EQ(bar->rows(), 2u);
    // Columns in the order the walk reaches the targets.
    EXPECT_EQ(bar->neuron(0).parent_vertex, c);
    EXPECT_EQ(bar->neuron(1).parent_vertex, a);
    EXPECT_EQ(bar->neuron(2).parent_vertex, b);
    EXPECT_EQ(bar->axon(0).graph_source->vertex, s);
    // Row 0 carries delay 3 and resends to row 1 after 4 more, so row 1 delivers at 3 + 4 = 7 for
    // c.
    EXPECT_EQ(bar->axon(0).graph_source->dt, 3);
    EXPECT_EQ(bar->axon(0).resend_target, &bar->axon(1));
    EXPECT_EQ(bar->axon(0).resend_dt, 4);
    EXPECT_EQ(bar->synapses(1).weight_at(0), 5);
    EXPECT_EQ(bar->synapses(2).weight_at(0), 6);
    EXPECT_EQ(bar->synapses(0).weight_at(1), 9);
    EXPECT_EQ(placer.placed_count(), 3u);
    // Everything is placed, so no second crossbar follows.
    EXPECT_FALSE(placer.place(0, 0));
}

TEST(GraphPlacer, AllSourcesOfANeuronShareItsCrossbar) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t early = graph->add_input_spike_vertex().first;
    const size_t other = graph->add_input_spike_vertex().first;
    const size_t x = graph->add_hidden_vertex({});
    const size_t y = graph->add_hidden_vertex({});
    const size_t late = graph->add_hidden_vertex({});
    graph->connect_via_spike(early, x, true, 1, 0);
    graph->connect_via_spike(other, y, true, 2, 0);
    // Because x needs late, late joins x's crossbar ahead of other, even though late has the
    // higher vertex number.
    graph->connect_via_spike(late, x, true, 3, 0);  // a hidden source numbered above `other`
    GraphPlacer placer;
    std::shared_ptr<spdlog::logger> logger;
    EXPECT_EQ(placer.init_placer(graph, logger), std::make_pair(uint64_t{3}, uint64_t{3}));
    ASSERT_TRUE(placer.place(0, 0));
    auto first = placer.get_placed_crossbar();
    std::vector<uint64_t> sources;
    for (unsigned long row = 0; row < first->rows(); ++row) {
        sources.push_back(first->axon(row).graph_source->vertex);
    }
    EXPECT_EQ(sources, (std::vector<uint64_t>{early, late}));
    // The second part starts from the lowest unplaced source, inside the previous core.
    ASSERT_TRUE(placer.place(2, 5));
    auto second = placer.get_placed_crossbar();
    EXPECT_EQ(second->start_row(), 2);
    EXPECT_EQ(second->start_col(), 5);
    EXPECT_EQ(second->axon(0).graph_source->vertex, other);
    EXPECT_EQ(second->neuron(0).parent_vertex, y);
    EXPECT_FALSE(placer.place(0, 0));
}

TEST(GraphPlacer, ParallelEdgesSumOnOneCell) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t s = graph->add_input_spike_vertex().first;
    const size_t t = graph->add_hidden_vertex({});
    // At delay 2, the weights 200 and 50 meet in one cell of 250; delay 4 gets its own row with
    // 30.
    graph->connect_via_spike(s, t, true, 200, 2);
    graph->connect_via_spike(s, t, true, 50, 2);
    graph->connect_via_spike(s, t, true, 30, 4);
    GraphPlacer placer;
    const auto bar = walk(graph, placer);
    EXPECT_EQ(bar->synapses(0).weight_at(0), 250);
    EXPECT_EQ(bar->synapses(0).weight_at(1), 30);
    bar->check_consistency();

    auto overflow = std::make_shared<ZorbiGraph>();
    const size_t s2 = overflow->add_input_spike_vertex().first;
    const size_t t2 = overflow->add_hidden_vertex({});
    overflow->connect_via_spike(s2, t2, true, 200, 2);
    // 200 + 56 = 256 is outside -255..255, so the walk throws, and the error names the source and
    // the target.
    overflow->connect_via_spike(s2, t2, true, 56, 2);
    GraphPlacer refused;
    try {
        walk(overflow, refused);
        FAIL() << "a sum of 256 was accepted";
    } catch (const graph_construction_error& error) {
        EXPECT_EQ(error.first(), s2);
        EXPECT_EQ(error.second(), t2);
    }
}

// A group of parallel edges (one source, one target, one delay) is judged by its total, whatever
// the order of its edges and however many other edges the source has; a refusal names the total.
TEST(GraphPlacer, ParallelEdgesAreJudgedByTheirTotal) {
    struct Case {
        std::vector<short> weights;  // of the group, in the order the edges are made
        size_t other_edges;          // of the same source and delay, to other targets
        std::optional<int> cell;     // the group's cell; empty: no cell
        std::optional<int> refused;  // the total named by the refusal
    };
    // The totals are 64 in either edge order, -255 exactly at the bound, 0 giving no cell, and
    // refusals at 280, -280 and 256. The order and the neighbouring edges never change the
    // outcome.
    const Case cases[] = {
        {{197, 114, -247}, 0, 64, std::nullopt},
        {{-247, 114, 197}, 0, 64, std::nullopt},
        {{197, 114, -247}, 60, 64, std::nullopt},
        {{-247, 114, 197}, 60, 64, std::nullopt},
        {{-200, -100, 45}, 30, -255, std::nullopt},
        {{255, 255, -255, -255}, 0, std::nullopt, std::nullopt},
        {{200, 100, -20}, 0, std::nullopt, 280},
        {{-20, 200, 100}, 60, std::nullopt, 280},
        {{-200, -100, 20}, 0, std::nullopt, -280},
        {{255, 1}, 60, std::nullopt, 256},
    };
    for (const auto& c : cases) {
        std::string label = "weights";
        for (const short weight : c.weights) label += " " + std::to_string(weight);
        label += ", other edges " + std::to_string(c.other_edges);
        SCOPED_TRACE(label);
        auto graph = std::make_shared<ZorbiGraph>();
        const size_t s = graph->add_input_spike_vertex().first;
        const size_t t = graph->add_hidden_vertex({});
        // The group's edges come among the other edges, so that a sort by delay alone may move
        // them apart.
        for (size_t k = 0; k < c.other_edges; ++k) {
            const size_t other = graph->add_hidden_vertex({});
            graph->connect_via_spike(s, other, true, 1, 2);
            // The group's edges go in halfway through the other edges.
            if (k == c.other_edges / 2) {
                for (const short weight : c.weights)
                    graph->connect_via_spike(s, t, true, weight, 2);
            }
        }
        // With no other edges, the group is added on its own.
        if (c.other_edges == 0) {
            for (const short weight : c.weights) graph->connect_via_spike(s, t, true, weight, 2);
        }
        GraphPlacer placer;
        try {
            const auto bar = walk(graph, placer);
            EXPECT_FALSE(c.refused) << "accepted";
            ASSERT_TRUE(bar);
            for (unsigned long col = 0; col < bar->cols(); ++col) {
                if (bar->neuron(col).parent_vertex != t) continue;
                const auto cell = bar->synapses(col).weight_at(0);
                // weight_at returns an optional, and no value means the column holds no cell in
                // row 0.
                EXPECT_EQ(cell ? std::optional<int>(*cell) : std::nullopt, c.cell);
            }
            bar->check_consistency();
        } catch (const graph_construction_error& error) {
            if (!c.refused) {
                ADD_FAILURE() << "refused: " << error.what();
                continue;
            }
            // The refusal message must name both vertices and the group's total, not any running
            // partial sum.
            EXPECT_EQ(std::string(error.what()),
                      fmt::format("Parallel edges between vertex: {} and vertex: {} sum to weight: "
                                  "{}, out of bounds -255..255.",
                                  s, t, *c.refused));
            EXPECT_EQ(error.first(), s);
            EXPECT_EQ(error.second(), t);
        }
    }
}

TEST(GraphPlacer, RefusesGraphsItCannotWalk) {
    auto empty = std::make_shared<ZorbiGraph>();
    // A graph with only an input vertex is refused as soon as the walk starts, before any place
    // call.
    empty->add_input_spike_vertex();
    GraphPlacer placer;
    std::shared_ptr<spdlog::logger> logger;
    try {
        placer.init_placer(empty, logger);
        FAIL();
    } catch (const graph_construction_error& error) {
        EXPECT_STREQ(error.what(), "Get graph with no hidden vertices --- nothing to place.");
    }

    auto negative = std::make_shared<ZorbiGraph>();
    const size_t s = negative->add_hidden_vertex({});
    const size_t t = negative->add_hidden_vertex({});
    // An edge from a hidden vertex made with false in this argument is refused when it is walked.
    negative->connect_via_spike(s, t, false, 3, 0);
    GraphPlacer walker;
    try {
        walk(negative, walker);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Only pos spike from hidden vertices are maintened in current version of the "
                     "placer.");
    }
}

TEST(GraphPlacer, LongDelaysBecomeRelayColumns) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t s = graph->add_input_spike_vertex().first;
    const size_t t = graph->add_hidden_vertex({});
    graph->connect_via_spike(s, t, true, 4, 31);
    GraphPlacer placer;
    const auto first = walk(graph, placer);
    // The relay is a column fed by the input with delay 30 ...
    ASSERT_EQ(first->cols(), 1u);
    // The relay takes the next vertex number, 2, after the graph's two vertices, and receives the
    // input with weight 1.
    EXPECT_EQ(first->neuron(0).parent_vertex, 2u);
    EXPECT_EQ(first->synapses(0).weight_at(0), 1);
    EXPECT_EQ(first->axon(0).graph_source->dt, 30);
    // ... and, as a source no placed neuron pulls in, it starts the next crossbar.
    ASSERT_TRUE(placer.place(0, 0));
    const auto second = placer.get_placed_crossbar();
    EXPECT_EQ(second->axon(0).graph_source->vertex, 2u);
    EXPECT_EQ(second->axon(0).graph_source->dt, 0);
    // In the second crossbar, the relay feeds t with the original weight 4 at delay 0.
    EXPECT_EQ(second->neuron(0).parent_vertex, t);
    EXPECT_EQ(second->synapses(0).weight_at(0), 4);
}

// The walk read straight from the graph's lists: for each crossbar, the vertices of its columns
// and the (source, delay) of every row, in order.
struct WalkedCrossBar {
    std::vector<uint64_t> columns;
    std::vector<std::pair<uint64_t, uint64_t>> rows;
    bool operator==(const WalkedCrossBar&) const = default;
};

// The graph is taken by value, so dt_transform and the colouring change only this copy.
std::vector<WalkedCrossBar> literal_walk(ZorbiGraph graph) {
    graph.dt_transform();
    // offered makes sure each vertex is offered once across all crossbars. A vertex that is not
    // hidden is marked but gets no column.
    std::vector<bool> offered(graph.vertex_count(), false);
    std::vector<WalkedCrossBar> crossbars;
    // Each round finds an unplaced source and builds one crossbar from it, until none are left.
    while (const auto start = graph.find_unplaced_source()) {
        WalkedCrossBar& bar = crossbars.emplace_back();
        const auto offer = [&](size_t v, std::deque<size_t>& queue) {
            if (offered[v]) return;
            offered[v] = true;
            if (graph.vertex_data(v).type != vertex_type::hidden) return;
            bar.columns.push_back(v);
            // A hidden vertex gets a column, and its own sources are queued so they become rows of
            // the same crossbar.
            graph.visit_sources(v, queue);
        };
        std::deque<size_t> queue{*start};
        // The start is coloured as taken before the walk, so the next search does not return it
        // again.
        graph.set_color(*start, taken_source_color);
        while (!queue.empty()) {
            const size_t source = queue.front();
            queue.pop_front();
            offer(source, queue);
            std::vector<uint64_t> delays;
            const auto& g = graph.graph();
            for (auto [it, end] = boost::out_edges(source, g); it != end; ++it) {
                const size_t target = boost::target(*it, g);
                offer(target, queue);
                if (g[target].type == vertex_type::hidden) delays.push_back(g[*it].dt);
            }
            // The rows of a source are its distinct delays to hidden targets, in ascending order:
            // delays 7, 3, 3 give (s, 3) then (s, 7).
            std::sort(delays.begin(), delays.end());
            delays.erase(std::unique(delays.begin(), delays.end()), delays.end());
            for (const uint64_t dt : delays) bar.rows.emplace_back(source, dt);
        }
    }
    return crossbars;
}

TEST(GraphPlacer, WalkMatchesTheLiteralWalkOnRandomGraphs) {
    std::mt19937 random(17);
    for (int round = 0; round < 20; ++round) {
        ZorbiGraph graph;
        std::vector<size_t> sources;
        std::vector<size_t> hidden;
        for (int i = 0; i < 6; ++i) sources.push_back(graph.add_input_spike_vertex().first);
        for (int i = 0; i < 60; ++i) hidden.push_back(graph.add_hidden_vertex({}));
        sources.insert(sources.end(), hidden.begin(), hidden.end());
        // Output spikes from five hidden vertices add edges to non-hidden targets, which must not
        // become columns.
        for (int i = 0; i < 5; ++i) graph.spike_from_vertex_to_output(hidden[i * 11], true);
        // Sources and targets of one residue modulo `parts` form unconnected parts.
        const size_t parts = 1 + round % 4;
        for (int e = 0; e < 150; ++e) {
            const size_t src = sources[random() % sources.size()];
            const size_t dst = hidden[random() % hidden.size()];
            // Edges join only vertices of the same residue, so each round splits into up to four
            // unconnected parts, each walked as its own crossbar.
            if (src % parts != dst % parts) continue;
            graph.connect_via_spike(src, dst, true, static_cast<short>(random() % 5 + 1),
                                    random() % 40);
        }
        const std::vector<WalkedCrossBar> expected = literal_walk(graph);

        // The placer gets its own copy, apart from the one literal_walk transformed.
        auto shared = std::make_shared<ZorbiGraph>(graph);
        GraphPlacer placer;
        std::shared_ptr<spdlog::logger> logger;
        placer.init_placer(shared, logger);
        std::vector<WalkedCrossBar> walked;
        while (placer.place(0, 0)) {
            const auto bar = placer.get_placed_crossbar();
            WalkedCrossBar& result = walked.emplace_back();
            for (unsigned long col = 0; col < bar->cols(); ++col) {
                result.columns.push_back(*bar->neuron(col).parent_vertex);
            }
            uint64_t source = 0;
            uint64_t dt = 0;
            for (unsigned long row = 0; row < bar->rows(); ++row) {
                const AxonTarget& axon = bar->axon(row);
                // A row without a graph source continues the row above it, keeping that row's
                // source with the delay grown by the previous resend_dt.
                if (axon.graph_source) {
                    source = axon.graph_source->vertex;
                    dt = axon.graph_source->dt;
                }
                result.rows.emplace_back(source, dt);
                dt += axon.resend_dt;
            }
        }
        EXPECT_EQ(walked, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace snn
