#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include <snn/cross_bar_placer.h>
#include <snn/graph_placer.h>

namespace {

// Walks the graph and diagonalises every crossbar as the placer driver does; returns the cores.
uint64_t place_all(snn::GraphPlacer& walker) {
    uint16_t row = 0, col = 0;
    uint64_t cores = 0;
    int index = 0;
    while (walker.place(row, col)) {
        snn::CrossBarPlacer placer(1 << 20, walker.get_placed_crossbar(), walker.placed_count(),
                                   walker.vertices_to_place());
        const uint64_t blocks = placer.diagonalize(index++, "");
        if (placer.failed()) throw std::runtime_error("placement failed");
        const uint64_t next = placer.get_next_crossbar_starting_positions();
        placer.prepare_cross_bar();
        const bool inside =
            placer.cross_bar().start_row() != 0 || placer.cross_bar().start_col() != 0;
        cores += blocks - placer.end_correction() - (inside ? 1 : 0);
        row = static_cast<uint16_t>(next & 0xffff);
        col = static_cast<uint16_t>(next >> 16);
    }
    return cores;
}

// Gives every neuron synapses / neurons inputs from distinct sources, so that no parallel
// synapses add up to weights beyond the three drawn.
template <typename SourceOf>
void connect_distinct(snn::ZorbiGraph& graph, size_t neurons, size_t synapses,
                      std::mt19937_64& random, SourceOf&& source_of) {
    const size_t inputs_per_neuron = synapses / neurons;
    for (size_t target = 0; target < neurons; ++target) {
        std::set<size_t> sources;
        while (sources.size() < inputs_per_neuron) {
            const size_t source = source_of(target);
            if (source != neurons + target) sources.insert(source);
        }
        for (size_t source : sources) {
            graph.connect_via_spike(source, neurons + target, true,
                                    static_cast<short>(1 + random() % 3), 0);
        }
    }
}

// Neurons with local inputs (from input vertices and neurons of a window around their own
// index) of three distinct weights, the shape a crossbar of 512-wide blocks suits.
void BM_DiagonalizeLocalNetwork(benchmark::State& state) {
    const auto neurons = static_cast<size_t>(state.range(0));
    const auto synapses = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        std::mt19937_64 random(2);
        auto graph = std::make_shared<snn::ZorbiGraph>();
        for (size_t i = 0; i < neurons; ++i) graph->add_input_spike_vertex();
        for (size_t i = 0; i < neurons; ++i) graph->add_hidden_vertex({});
        const size_t window = 256;
        connect_distinct(*graph, neurons, synapses, random, [&](size_t target) {
            const size_t offset = target + random() % window;
            return random() % 2 == 0 ? offset % neurons : neurons + offset % neurons;
        });
        snn::GraphPlacer walker;
        std::shared_ptr<spdlog::logger> logger;
        walker.init_placer(graph, logger);
        state.ResumeTiming();
        state.counters["cores"] = static_cast<double>(place_all(walker));
    }
}
BENCHMARK(BM_DiagonalizeLocalNetwork)
    ->Args({2'000, 100'000})
    ->Args({10'000, 500'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Groups of 500 inputs and 500 neurons, each neuron with inputs from its own group only: the
// shape of a layer of local receptive fields, one crossbar per group.
void BM_DiagonalizeGroupedNetwork(benchmark::State& state) {
    const auto neurons = static_cast<size_t>(state.range(0));
    const auto synapses = static_cast<size_t>(state.range(1));
    const size_t group = 500;
    for (auto _ : state) {
        state.PauseTiming();
        std::mt19937_64 random(3);
        auto graph = std::make_shared<snn::ZorbiGraph>();
        for (size_t i = 0; i < neurons; ++i) graph->add_input_spike_vertex();
        for (size_t i = 0; i < neurons; ++i) graph->add_hidden_vertex({});
        connect_distinct(*graph, neurons, synapses, random,
                         [&](size_t target) { return target / group * group + random() % group; });
        snn::GraphPlacer walker;
        std::shared_ptr<spdlog::logger> logger;
        walker.init_placer(graph, logger);
        state.ResumeTiming();
        state.counters["cores"] = static_cast<double>(place_all(walker));
    }
}
BENCHMARK(BM_DiagonalizeGroupedNetwork)
    ->Args({10'000, 500'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Input-to-neuron pairs filling the 16x16 grid: every pair is a crossbar of its own.
void BM_PlaceOneToOneGrid(benchmark::State& state) {
    const auto pairs = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = std::make_shared<snn::ZorbiGraph>();
        for (size_t i = 0; i < pairs; ++i) {
            const size_t input = graph->add_input_spike_vertex().first;
            graph->connect_via_spike(input, graph->add_hidden_vertex({}), true, 1, 0);
        }
        snn::GraphPlacer walker;
        std::shared_ptr<spdlog::logger> logger;
        walker.init_placer(graph, logger);
        state.ResumeTiming();
        state.counters["cores"] = static_cast<double>(place_all(walker));
    }
}
BENCHMARK(BM_PlaceOneToOneGrid)
    ->Arg(4096)
    ->Arg(131'072)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
