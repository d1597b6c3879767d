/*
 * Builds a graph of input and hidden vertices joined by random synapses, then times the
 * GraphPlacer walking it into crossbars. It reports the number of crossbars, the synapse cells
 * they hold and the process's peak resident memory.
 */
#include <sys/resource.h>

#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <snn/graph_placer.h>

namespace {

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes; it is the peak of the
// whole process, so it includes every earlier run.
double peak_memory_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Builds a graph of hidden vertices with random synapses and walks it into crossbars.
void BM_BuildAndWalkGraph(benchmark::State& state) {
    const auto vertices = static_cast<size_t>(state.range(0));
    const auto edges = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        // A fixed seed, so every iteration builds the same graph.
        std::mt19937_64 random(1);
        auto graph = std::make_shared<snn::ZorbiGraph>();
        // Inputs are one per hundred vertices, e.g. 10,000 vertices give 100 inputs; targets are
        // drawn at inputs + k, so the hidden vertices are taken to follow the inputs.
        const size_t inputs = vertices / 100;
        for (size_t i = 0; i < inputs; ++i) graph->add_input_spike_vertex();
        for (size_t i = 0; i < vertices; ++i) graph->add_hidden_vertex({});
        for (size_t e = 0; e < edges; ++e) {
            const size_t source = random() % (inputs + vertices);
            const size_t target = inputs + random() % vertices;
            graph->connect_via_spike(source, target, true, static_cast<short>(1 + random() % 3),
                                     random() % 4);
        }
        snn::GraphPlacer walker;
        std::shared_ptr<spdlog::logger> logger;
        walker.init_placer(graph, logger);
        size_t crossbars = 0;
        size_t cells = 0;
        // Every crossbar is placed at (0, 0); the loop ends once place returns false.
        while (walker.place(0, 0)) {
            const auto bar = walker.get_placed_crossbar();
            for (unsigned long col = 0; col < bar->cols(); ++col) {
                cells += bar->synapses(col).size();
            }
            ++crossbars;
        }
        benchmark::DoNotOptimize(cells);
        state.counters["crossbars"] = static_cast<double>(crossbars);
        state.counters["cells"] = static_cast<double>(cells);
    }
    state.counters["peak_memory_MB"] = peak_memory_mb();
}
BENCHMARK(BM_BuildAndWalkGraph)
    ->Args({10'000, 500'000})
    ->Args({100'000, 5'000'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
