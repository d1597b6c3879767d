/*
 * Checks the crossbar placer by running it with the graph walk over many graphs and comparing the
 * result with what the graph asks for. place drives the walk one crossbar at a time and hands each
 * placer the start row and column returned by the previous one, adding up the cores as it goes.
 * expect_valid rebuilds, from each crossbar's rows, resend chains and columns, the synapses every
 * hidden vertex receives. It then compares them with expected_synapses, which sums parallel edges
 * straight from the graph. The remaining tests pin core counts, shortage reporting, progress bar
 * text, NeuronHelper ordering and the BlockHelper resend marks.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <snn/cross_bar_placer.h>
#include <snn/graph_placer.h>

namespace snn {
namespace {

// (source vertex, total delay, weight)
using Synapse = std::tuple<uint64_t, unsigned, int>;

// The synapses that each hidden vertex should receive, parallel edges of one delay summed.
std::map<uint64_t, std::multiset<Synapse>> expected_synapses(const ZorbiGraph& graph) {
    // The key is (target, source, delay), so parallel edges with one delay add into one entry: two
    // edges s to t with weights 200 and 50 at delay 2 give a single entry of 250.
    std::map<std::tuple<uint64_t, uint64_t, unsigned>, int> sums;
    const auto& g = graph.graph();
    for (auto [it, end] = boost::edges(g); it != end; ++it) {
        const size_t target = boost::target(*it, g);
        // Only hidden targets become columns, so edges into other vertex types have nothing to be
        // compared against.
        if (g[target].type != vertex_type::hidden) continue;
        sums[{target, boost::source(*it, g), static_cast<unsigned>(g[*it].dt)}] += g[*it].weight;
    }
    std::map<uint64_t, std::multiset<Synapse>> result;
    for (const auto& [key, weight] : sums) {
        // A group whose weights cancel, such as 255, 255, -255, -255, gets no cell on the
        // crossbar, so it is left out here as well.
        if (weight != 0)
            result[std::get<0>(key)].insert({std::get<1>(key), std::get<2>(key), weight});
    }
    return result;
}

struct Placement {
    uint64_t cores = 0;  // counted as the placer driver counts them
    std::vector<std::unique_ptr<CrossBar>> cross_bars;
    std::map<uint64_t, std::multiset<Synapse>> expected;
};

// Drives the walk and the crossbar placer as the placer driver does.
Placement place(const std::shared_ptr<ZorbiGraph>& graph, bool self_check = true) {
    Placement placement;
    GraphPlacer walker;
    // The logger is left empty; the walk and the placer are run without logging.
    std::shared_ptr<spdlog::logger> logger;
    walker.init_placer(graph, logger);
    placement.expected = expected_synapses(*graph);
    // The first crossbar starts at row 0, column 0; each later one starts where the previous
    // placer says the next one begins.
    uint16_t row = 0, col = 0;
    int index = 0;
    while (walker.place(row, col)) {
        auto bar = walker.get_placed_crossbar();
        bar->set_self_check(self_check);
        // 256 cores are offered, so these graphs are expected never to run short;
        // CoreShortageIsReported covers smaller numbers.
        CrossBarPlacer placer(256, std::move(bar), walker.placed_count(),
                              walker.vertices_to_place());
        const uint64_t blocks = placer.diagonalize(index++, "");
        EXPECT_FALSE(placer.failed());
        // The value packs the next start position: the low 16 bits are the row and the bits above
        // are the column, so 0x00050002 gives row 2, column 5.
        const uint64_t next = placer.get_next_crossbar_starting_positions();
        placer.prepare_cross_bar();
        // This must be read before take_cross_bar moves the crossbar out of the placer.
        const bool started_inside =
            placer.cross_bar().start_col() != 0 || placer.cross_bar().start_row() != 0;
        // A crossbar that starts inside a core already counted for the previous one adds one core
        // fewer than its blocks. For example, 2 blocks starting at column 100 with no end
        // correction add 1 core.
        placement.cores += blocks - placer.end_correction() - (started_inside ? 1 : 0);
        placement.cross_bars.push_back(placer.take_cross_bar());
        row = static_cast<uint16_t>(next & 0xffff);
        col = static_cast<uint16_t>(next >> 16);
    }
    return placement;
}

// What the cores will compute: every part keeps its rows inside its own block with at most
// three weights, each part's rows deliver the right source with the right total delay, and the
// parts of a neuron are chained by ascending in-core position.
void expect_valid(const Placement& placement) {
    // This collects (source, total delay, weight) per neuron from the placed cells, so a lost,
    // doubled or misrouted synapse shows up as a multiset difference at the end.
    std::map<uint64_t, std::multiset<Synapse>> delivered;
    for (const auto& bar : placement.cross_bars) {
        // Source and total delay of every row, following resend chains from the source rows.
        std::map<const AxonTarget*, std::pair<uint64_t, unsigned>> row_source;
        for (unsigned long row = 0; row < bar->rows(); ++row) {
            const AxonTarget* axon = &bar->axon(row);
            // Rows without a graph source are fed through another row's resend link; they get
            // their source when the chain is followed from its first row.
            if (!axon->graph_source) continue;
            std::pair<uint64_t, unsigned> source{axon->graph_source->vertex,
                                                 axon->graph_source->dt};
            for (; axon != nullptr; axon = axon->resend_target) {
                row_source[axon] = source;
                // Each resend adds its delay: a source row at delay 3 with resend_dt 4 makes the
                // next row deliver at a total of 7.
                source.second += axon->resend_dt;
            }
        }
        std::map<uint64_t, std::vector<unsigned long>> parts;
        for (unsigned long col = 0; col < bar->cols(); ++col) {
            const auto& neuron = bar->neuron(col);
            const auto& synapses = bar->synapses(col);
            // A column with no neuron must hold no synapses.
            if (!neuron.parent_vertex) {
                EXPECT_TRUE(synapses.empty()) << col;
                continue;
            }
            parts[*neuron.parent_vertex].push_back(col);
            EXPECT_LE(synapses.weight_map().size(), 3u) << "col " << col;
            for (const auto& [row, weight] : synapses.axon_map()) {
                // A cell may only join a row and a column of the same core block.
                EXPECT_EQ(bar->get_row_core(row), bar->get_col_core(col)) << row << " " << col;
                const auto source = row_source.find(&bar->axon(row));
                // ASSERT ends this check at once, because every later lookup needs the row's
                // source.
                ASSERT_NE(source, row_source.end()) << "row " << row << " has no source";
                EXPECT_NE(bar->axon(row).pos_spike_visit, 0);
                delivered[*neuron.parent_vertex].insert(
                    {source->second.first, source->second.second, weight});
            }
        }
        for (const auto& [vertex, cols] : parts) {
            std::set<unsigned long> chained;
            std::vector<unsigned short> positions;
            // The head of a neuron's chain is the one part that no other part names as its next
            // daisy column.
            const auto first = std::find_if(cols.begin(), cols.end(), [&](unsigned long c) {
                return std::none_of(cols.begin(), cols.end(), [&](unsigned long other) {
                    return bar->get_next_daisy_col(other) == c;
                });
            });
            ASSERT_NE(first, cols.end()) << "chain of vertex " << vertex << " has no start";
            for (std::optional<unsigned long> c = *first; c; c = bar->get_next_daisy_col(*c)) {
                // A failed insert means the chain loops back on itself.
                ASSERT_TRUE(chained.insert(*c).second);
                positions.push_back(bar->col_to_pos(*c));
            }
            // Every part must be reached from the head, and the in-core positions must rise along
            // the chain.
            EXPECT_EQ(chained.size(), cols.size()) << "vertex " << vertex;
            EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "vertex " << vertex;
        }
    }
    EXPECT_EQ(delivered, placement.expected);
}

// Each pair is one input feeding its own hidden vertex with weight 1 and delay 0.
std::shared_ptr<ZorbiGraph> pairs_graph(unsigned pairs) {
    auto graph = std::make_shared<ZorbiGraph>();
    for (unsigned i = 0; i < pairs; ++i) {
        const size_t in = graph->add_input_spike_vertex().first;
        graph->connect_via_spike(in, graph->add_hidden_vertex({}), true, 1, 0);
    }
    return graph;
}

TEST(CrossBarPlacer, BlockCountsOfBasicShapes) {
    struct Case {
        const char* name;
        std::shared_ptr<ZorbiGraph> graph;
        uint64_t cores;
    };
    auto fan_out = std::make_shared<ZorbiGraph>();
    const size_t in = fan_out->add_input_spike_vertex().first;
    for (int i = 0; i < 600; ++i)
        fan_out->connect_via_spike(in, fan_out->add_hidden_vertex({}), true, 2, 1);
    auto fan_in = std::make_shared<ZorbiGraph>();
    const size_t target = fan_in->add_hidden_vertex({});
    for (int i = 0; i < 513; ++i) {
        fan_in->connect_via_spike(fan_in->add_input_spike_vertex().first, target, true, 3, 0);
    }
    // 512 pairs fit one core and 600 need two. One input driving 600 neurons takes two. One neuron
    // with 513 inputs is split across two.
    const std::vector<Case> cases = {
        {"one-to-one 512", pairs_graph(512), 1},
        {"one-to-one 600", pairs_graph(600), 2},
        {"fan-out 600", fan_out, 2},
        {"fan-in 513", fan_in, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placement = place(c.graph);
        EXPECT_EQ(placement.cores, c.cores);
        expect_valid(placement);
    }
}

TEST(CrossBarPlacer, FanInNeuronSplitsIntoChainedParts) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t target = graph->add_hidden_vertex({});
    for (int i = 0; i < 513; ++i) {
        graph->connect_via_spike(graph->add_input_spike_vertex().first, target, true, 3, 0);
    }
    const auto placement = place(graph);
    const auto& bar = *placement.cross_bars.front();
    std::vector<unsigned long> parts;
    for (unsigned long col = 0; col < bar.cols(); ++col) {
        if (bar.neuron(col).parent_vertex == target) parts.push_back(col);
    }
    // The 513 inputs are divided between two parts, and each input lands in exactly one of them.
    ASSERT_EQ(parts.size(), 2u);
    size_t rows = 0;
    for (unsigned long col : parts) rows += bar.synapses(col).occupied_axons().size();
    EXPECT_EQ(rows, 513u);
    expect_valid(placement);
}

TEST(CrossBarPlacer, FourWeightsSplitIntoPartsOfAtMostThree) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t target = graph->add_hidden_vertex({});
    for (int i = 0; i < 40; ++i) {
        // Weights cycle through 1, 2, 3 and 4, four distinct values, so the neuron needs two parts
        // of at most three weights each.
        graph->connect_via_spike(graph->add_input_spike_vertex().first, target, true,
                                 static_cast<short>(1 + i % 4), 0);
    }
    const auto placement = place(graph);
    const auto& bar = *placement.cross_bars.front();
    size_t parts = 0;
    for (unsigned long col = 0; col < bar.cols(); ++col) {
        if (bar.neuron(col).parent_vertex == target) ++parts;
    }
    EXPECT_EQ(parts, 2u);
    expect_valid(placement);
}

TEST(CrossBarPlacer, RandomGraphsPlaceEverySynapse) {
    std::mt19937 random(17);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto graph = std::make_shared<ZorbiGraph>();
        std::vector<size_t> sources;
        std::vector<size_t> hidden;
        // Every container is verified after each operation in the first, smaller rounds only;
        // the result checks hold for all.
        const bool checked = round < 2;
        const int inputs = 20 + random() % 200;
        const int neurons = checked ? 60 : 50 + random() % 600;
        for (int i = 0; i < inputs; ++i) sources.push_back(graph->add_input_spike_vertex().first);
        for (int i = 0; i < neurons; ++i) hidden.push_back(graph->add_hidden_vertex({}));
        // Hidden vertices are also sources, so the graphs have recurrent edges.
        sources.insert(sources.end(), hidden.begin(), hidden.end());
        const int weights = 1 + random() % 6;
        const int fan_in = 1 + random() % 40;
        for (size_t target : hidden) {
            // Some neurons get very many inputs, so that they need several parts.
            const int count =
                !checked && random() % 20 == 0 ? 600 + random() % 500 : random() % fan_in;
            for (int k = 0; k < count; ++k) {
                const size_t source = sources[random() % sources.size()];
                // About one edge in five gets a delay from 0 to 39, so resend chains are exercised
                // too.
                graph->connect_via_spike(source, target, true,
                                         static_cast<short>(1 + random() % weights),
                                         random() % 5 == 0 ? random() % 40 : 0);
            }
        }
        expect_valid(place(graph, checked));
    }
}

// Neurons with inputs from a window of sources around their own index fill each block's rows
// before all its columns are fixed: the columns left over go to later blocks, through the quick
// outside search, which the self-check compares with the full scan at every step.
TEST(CrossBarPlacer, LocalInputsPlaceEverySynapseWithChecks) {
    std::mt19937 random(23);
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t neurons = 560;
    std::vector<size_t> sources;
    for (size_t i = 0; i < neurons; ++i) sources.push_back(graph->add_input_spike_vertex().first);
    std::vector<size_t> hidden;
    for (size_t i = 0; i < neurons; ++i) hidden.push_back(graph->add_hidden_vertex({}));
    sources.insert(sources.end(), hidden.begin(), hidden.end());
    for (size_t target = 0; target < neurons; ++target) {
        std::set<size_t> inputs;
        while (inputs.size() < 6) {
            // Each neuron draws inputs from a window of 300 indices starting at its own, wrapping
            // past the end; half come from inputs and half from hidden vertices.
            const size_t offset = (target + random() % 300) % neurons;
            inputs.insert(random() % 2 == 0 ? offset : neurons + offset);
        }
        // A hidden vertex's own index is dropped, so some neurons end with five inputs rather than
        // six.
        inputs.erase(neurons + target);
        for (size_t source : inputs) {
            graph->connect_via_spike(sources[source], hidden[target], true,
                                     static_cast<short>(1 + random() % 3), 0);
        }
    }
    expect_valid(place(graph, true));
}

std::shared_ptr<ZorbiGraph> fan_out_graph(unsigned targets) {
    auto graph = std::make_shared<ZorbiGraph>();
    const size_t in = graph->add_input_spike_vertex().first;
    for (unsigned i = 0; i < targets; ++i) {
        graph->connect_via_spike(in, graph->add_hidden_vertex({}), true, 2, 1);
    }
    return graph;
}

TEST(CrossBarPlacer, CoreShortageIsReported) {
    auto graph = fan_out_graph(1100);
    GraphPlacer walker;
    std::shared_ptr<spdlog::logger> logger;
    walker.init_placer(graph, logger);
    ASSERT_TRUE(walker.place(0, 0));
    // With only 2 cores offered, 1100 columns need 3 blocks, so failed() is set.
    // unplaceable_vertex() stays false because the failure comes from the shortage and not from
    // one vertex.
    CrossBarPlacer placer(2, walker.get_placed_crossbar(), 0, 1100);
    EXPECT_EQ(placer.diagonalize(0, ""), 3u);
    EXPECT_TRUE(placer.failed());
    EXPECT_FALSE(placer.unplaceable_vertex());

    // A crossbar starting inside a used core needs one core fewer than its blocks.
    auto inside = fan_out_graph(600);
    GraphPlacer second;
    second.init_placer(inside, logger);
    ASSERT_TRUE(second.place(0, 100));
    // Starting at column 100, the 600 columns span 2 blocks but open only one new core, so a
    // budget of 1 is enough.
    CrossBarPlacer shared(1, second.get_placed_crossbar(), 0, 600);
    EXPECT_EQ(shared.diagonalize(0, ""), 2u);
    EXPECT_FALSE(shared.failed());
}

TEST(CrossBarPlacer, ProgressBar) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    auto logger = std::make_shared<spdlog::logger>("progress_test", sink);
    // The pattern prints only the message, so the output is the bar alone.
    logger->set_pattern("%v");
    struct Case {
        unsigned long done, total;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, 4, "[" + std::string(12, '=') + ">" + std::string(37, ' ') + "] 25%\n"},
        {3, 3, "[" + std::string(50, '=') + "] 100%\n"},
        {0, 2, "[>" + std::string(49, ' ') + "] 0%\n"},
    };
    for (const auto& c : cases) {
        out.str("");
        log_progress_bar(logger, c.done, c.total, 50);
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(CrossBarPlacer, NeuronHelperOrder) {
    using Helper = CrossBarPlacer::NeuronHelper;
    Helper small(0, {{1, 10}});
    Helper fuller(0, {{1, 300}});
    Helper empty(0, {});
    Helper priority(0, {{1, 10}});
    for (unsigned short p = 0; p < 512; ++p) priority.add_neuron_to_resend_set(p, p);
    // After 512 resend entries on top of one synapse group, the estimate is 513.
    EXPECT_EQ(priority.estimated_number_of_neurons(), 513u);
    // The order runs empty, small, fuller, then the helper with the large resend set, and no
    // helper is less than itself.
    EXPECT_TRUE(small < fuller);
    EXPECT_FALSE(fuller < small);
    EXPECT_TRUE(fuller < priority);
    EXPECT_FALSE(priority < small);
    EXPECT_TRUE(empty < small);
    EXPECT_FALSE(small < empty);
    EXPECT_FALSE(empty < empty);
    EXPECT_EQ(priority.resend_cols_.size(), 512u);
    // Another call with values already in use leaves resend_cols_ at 512 entries.
    priority.add_neuron_to_resend_set(3, 511);
    EXPECT_EQ(priority.resend_cols_.size(), 512u);
}

// The outside search reads whole blocks of resended marks; they must agree with the set that the
// log prints, through moves and across blocks.
TEST(CrossBarPlacer, ResendedMarksFollowTheSet) {
    std::mt19937 random(4);
    CrossBarPlacer::BlockHelper block;
    for (int op = 0; op < 3000; ++op) {
        const unsigned long a = random() % 2000;
        const unsigned long b = random() % 2000;
        // One operation in twenty resets the block, two add a resended column, and the rest swap
        // two columns.
        switch (random() % 20) {
            case 0:
                block.init_helper(0, 0);
                break;
            case 1:
            case 2:
                block.add_resended_col(a);
                break;
            default:
                block.swapCols(a, b);
                break;
        }
        const unsigned long first = random() % 1600;
        const auto positions = block.resended_marks_.window<CrossBarPlacer::block_size>(first);
        for (unsigned i = 0; i < CrossBarPlacer::block_size; ++i) {
            ASSERT_EQ(positions.test(i), block.resended_cols_.count(first + i) != 0)
                << "op " << op << ", column " << first + i;
        }
        ASSERT_EQ(block.resended_marks_.test(a), block.resended_cols_.count(a) != 0);
        // The expected result of find_from is the smallest resended column at or past first, or
        // empty if there is none.
        std::optional<unsigned long> next;
        for (unsigned long col : block.resended_cols_) {
            if (col >= first && (!next || col < *next)) next = col;
        }
        ASSERT_EQ(block.resended_marks_.find_from(first), next);
    }
}

TEST(CrossBarPlacer, ContainerContentText) {
    // Each element is written followed by one space.
    EXPECT_EQ(logContainerContent(std::vector<int>{3, 1}).str(), "3 1 ");
}

}  // namespace
}  // namespace snn
