// Start-up of the detector programs before their first image: building the detector network of
// 200 random kernels at stride 3 (about 1.75 million synapses), loading it into the CPU plug-in
// and initialising the plug-in. Reports synapses per second and the peak of resident memory per
// synapse over the resident memory before the start-up.
#include <benchmark/benchmark.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "detector_core.h"
#include "huge_page_heap.h"
#include "request_memory.h"

namespace {

using namespace ryn;

constexpr int32_t kernels = 200;
constexpr int32_t stride = 3;

// A value of /proc/self/status in kB, such as "VmRSS" or "VmHWM".
uint64_t status_kilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t value = 0;
    while (status >> key) {
        if (key == name + ":") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Makes the peak of resident memory start again from the resident memory now.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

programs::DetectorWeights random_weights() {
    std::mt19937 random(3);
    std::uniform_int_distribution<int32_t> kernel(-127, 127);
    std::uniform_int_distribution<int32_t> bias(-1024, 1024);
    programs::DetectorWeights weights;
    for (size_t i = 0; i < kernels * programs::kernel_values; ++i) {
        weights.kernels.push_back(kernel(random));
    }
    for (int32_t d = 0; d < kernels; ++d) {
        weights.biases.push_back(bias(random));
    }
    return weights;
}

// Runs the start-up once per iteration. The peak is that of the first iteration over the resident
// memory before it; later ones find memory that earlier ones released still resident.
void run_start_ups(benchmark::State& state, bool report_peak) {
    const programs::DetectorMetadata metadata{kernels, stride, 1000, 2, 0};
    const programs::DetectorGeometry geometry(stride, kernels);
    const programs::DetectorWeights weights = random_weights();
    const uint64_t synapses = programs::detector_synapse_count(weights, geometry);
    framework::BackendLoader loader;
    // The plug-in's code is resident before the baseline is taken.
    loader.load(RYN_CPU_BACKEND_PATH);
    // As the programs do before they build their network.
    programs::reserve_huge_page_heap(programs::request_memory({synapses, 0, 0}));
    double peak_bytes = -1;
    // Torn down with the timer paused: tearing down is no part of the start-up.
    std::optional<programs::DetectorModel> detector;
    std::optional<framework::ModelExecutor> executor;
    for (auto _ : state) {
        state.PauseTiming();
        executor.reset();
        detector.reset();
        reset_peak_memory();
        const uint64_t baseline = status_kilobytes("VmRSS");
        state.ResumeTiming();
        detector.emplace(metadata, weights, geometry);
        framework::ModelLoader::InputChannelMap generators;
        for (const core::UID& channel :
             {detector->channels.image, detector->channels.bias, detector->channels.reset}) {
            generators.emplace(channel, [](core::Step) { return core::messaging::SpikeData{}; });
        }
        executor.emplace(detector->model, loader.load(RYN_CPU_BACKEND_PATH), std::move(generators));
        // The first start initialises the plug-in; the run ends before its first step.
        executor->start([](core::Step) { return false; });
        if (peak_bytes < 0) {
            peak_bytes = static_cast<double>(status_kilobytes("VmHWM") - baseline) * 1024.0;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(synapses));
    state.counters["synapses"] = static_cast<double>(synapses);
    if (report_peak) {
        state.counters["peak_bytes_per_synapse"] = peak_bytes / static_cast<double>(synapses);
    }
}

// As a program starts: in a process that has not held the memory before, so that the time
// includes the system's cost of handing fresh memory to the process.
void BM_DetectorStartUp(benchmark::State& state) {
    run_start_ups(state, true);
}
BENCHMARK(BM_DetectorStartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

// The start-up's own work: repeated in one process, on memory that earlier start-ups released.
void BM_DetectorStartUpRepeated(benchmark::State& state) {
    run_start_ups(state, false);
}
BENCHMARK(BM_DetectorStartUpRepeated)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
