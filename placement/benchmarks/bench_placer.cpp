/*
 * Times the whole placement pipeline on two networks, with the placer's logging off or at debug
 * level. One network is random; in the other, each input feeds its own neuron. A third benchmark
 * places random networks of larger sizes and runs each on the golden inference model. It compares
 * the output spikes of every tick with a reference simulation of the same network, skipping with
 * an error at the first refusal or mismatch. Every placement goes through place, which also hands
 * back the allocated core count.
 */
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <snn/inference_gm.h>
#include <snn/placer.h>
#include <snn/port_helpers.h>

#include "support/random_lif_network.h"

namespace {

using snn::testing::LifNetwork;
using snn::testing::RandomNetworkShape;

// `level` off measures the placement alone; debug is the placer's own level (its lines go to
// standard error, which the run should redirect).
snn::PlacementResult place(snn::ZorbiGraph graph, uint64_t& cores,
                           spdlog::level::level_enum level = spdlog::level::off) {
    // A plain 16x16 core grid.
    snn::Placer placer(16, 16, snn::core_grid_type::plain);
    placer.init_logger("logs");
    placer.logger()->set_level(level);
    placer.place(std::move(graph), snn::length_ports_gen({{0, 16}}));
    // Written through the reference so that the count of the last iteration reaches the benchmark
    // counters.
    cores = placer.allocated_cores();
    return placer.save_to_config();
}

// Each pair k gives one input, one neuron with threshold 1, one synapse and output k, so the
// network has pairs neurons and pairs synapses.
LifNetwork one_to_one(size_t pairs) {
    LifNetwork network;
    network.inputs = pairs;
    snn::TestVertex config;
    config.params.ath = 1;
    for (size_t k = 0; k < pairs; ++k) {
        network.neurons.push_back(config);
        network.synapses.push_back({true, k, k, 1, 1});
        network.outputs.push_back(k);
    }
    return network;
}

// Placement alone (graph walk, crossbar placer, translation, mapper, result assembly).
void BM_Place(benchmark::State& state, const LifNetwork& network) {
    // The benchmark argument is the spdlog level the placer logs at.
    const auto level = static_cast<spdlog::level::level_enum>(state.range(0));
    uint64_t cores = 0;
    for (auto _ : state) {
        // Converting the network into a placement graph is left out of the timing.
        state.PauseTiming();
        snn::ZorbiGraph graph = snn::testing::to_placement_graph(network);
        state.ResumeTiming();
        benchmark::DoNotOptimize(place(std::move(graph), cores, level));
    }
    state.counters["neurons"] = static_cast<double>(network.neurons.size());
    state.counters["synapses"] = static_cast<double>(network.synapses.size());
    state.counters["cores"] = static_cast<double>(cores);
}

// Static, so the network is built once and shared by both log-level runs.
void BM_PlaceRandom(benchmark::State& state) {
    // 10,000 neurons of fan-in 0..100 (500,000 synapses on average) fed by 1,000 inputs.
    static const LifNetwork network =
        snn::testing::make_random_network({11, 1000, 10000, 40, 100, 1});
    BM_Place(state, network);
}
BENCHMARK(BM_PlaceRandom)
    ->Arg(spdlog::level::off)
    ->Arg(spdlog::level::debug)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PlaceFullGridOneToOne(benchmark::State& state) {
    // 131072 pairs, 256 × 512: one neuron for each of the 512 neurons of each of the 16x16 grid's
    // 256 cores.
    static const LifNetwork network = one_to_one(131072);
    BM_Place(state, network);
}
BENCHMARK(BM_PlaceFullGridOneToOne)
    ->Arg(spdlog::level::off)
    ->Arg(spdlog::level::debug)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The equivalence proof at larger sizes: place, run 200 ticks on the golden model and compare
// every tick with the reference rule. Arguments: neurons, maximum fan-in, maximum delay.
void BM_PlacedNetworkMatchesReference(benchmark::State& state) {
    // The seed is neurons plus fan-in, so each argument set gets its own network; e.g. {3000, 40,
    // 70} uses seed 3040, 800 inputs, 3000 neurons, fan-in up to 40 and delays up to 70.
    const RandomNetworkShape shape{static_cast<uint64_t>(state.range(0) + state.range(1)),
                                   800,
                                   static_cast<size_t>(state.range(0)),
                                   6,
                                   static_cast<size_t>(state.range(1)),
                                   static_cast<uint32_t>(state.range(2))};
    const LifNetwork network = snn::testing::make_random_network(shape);
    uint64_t cores = 0;
    size_t output_spikes = 0;
    for (auto _ : state) {
        snn::ZorbiInferenceGM engine;
        try {
            // A placement refusal ends the run as skipped with the placer's message rather than
            // aborting the benchmark.
            engine.loadConfig(place(snn::testing::to_placement_graph(network), cores));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        // A fresh reference each iteration, so its state starts in step with the freshly loaded
        // engine.
        snn::testing::ReferenceSimulation reference(network);
        for (size_t tick = 0; tick < 200; ++tick) {
            // The same input ids go to the engine and the reference on each tick.
            const auto inputs = snn::testing::random_input_ids(network.inputs, 0.05, tick);
            engine.postSpikes(inputs);
            engine.step();
            std::vector<size_t> placed;
            engine.reciveSpikes(placed);
            // The engine's spikes are sorted before the comparison, so the reference's step must
            // return its ids already sorted.
            std::sort(placed.begin(), placed.end());
            const auto expected = reference.step(inputs);
            if (placed != expected) {
                state.SkipWithError("placed network differs from the reference");
                return;
            }
            output_spikes += expected.size();
        }
    }
    state.counters["synapses"] = static_cast<double>(network.synapses.size());
    state.counters["cores"] = static_cast<double>(cores);
    state.counters["output_spikes"] = static_cast<double>(output_spikes);
}
BENCHMARK(BM_PlacedNetworkMatchesReference)
    ->Args({3000, 40, 70})
    ->Args({1000, 700, 3})
    ->Args({2000, 100, 20})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
