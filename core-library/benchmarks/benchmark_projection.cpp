#include <benchmark/benchmark.h>
#include <malloc.h>
#include <ryn/core/projection.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace ryn::core {
namespace {

using DeltaProjection = Projection<synapse_traits::DeltaSynapse>;

// Bytes the allocator has handed out, from the heap and from mapped chunks.
size_t heap_in_use() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Every presynaptic neuron reaches fan_out postsynaptic neurons of a 1000-neuron population.
DeltaProjection::SynapseGenerator fan_out_generator(size_t fan_out) {
    return [fan_out](size_t i) {
        synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse> parameters;
        parameters.weight_ = static_cast<float>(i % 7);
        return std::optional(DeltaProjection::Synapse{parameters, i / fan_out, (i * 7919) % 1000});
    };
}

void BM_ProjectionFromGenerator(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const UID pre;
    const UID post;
    double bytes_per_synapse = 0;
    for (auto _ : state) {
        const size_t heap_before = heap_in_use();
        std::optional<DeltaProjection> projection;
        projection.emplace(pre, post, fan_out_generator(100), count);
        state.PauseTiming();
        bytes_per_synapse =
            static_cast<double>(heap_in_use() - heap_before) / static_cast<double>(count);
        projection.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes_per_synapse"] = bytes_per_synapse;
}
BENCHMARK(BM_ProjectionFromGenerator)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(2);

// With a current index a lookup costs in proportion to its result, whatever the projection's size.
void BM_FindSynapsesOnCurrentIndex(benchmark::State& state) {
    const DeltaProjection projection(UID(), UID(), fan_out_generator(10),
                                     static_cast<size_t>(state.range(0)));
    size_t neuron = 0;
    const size_t presynaptic_neurons = projection.size() / 10;
    for (auto _ : state) {
        auto found = projection.find_synapses(neuron, DeltaProjection::Search::by_presynaptic);
        benchmark::DoNotOptimize(found.data());
        neuron = (neuron + 7) % presynaptic_neurons;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindSynapsesOnCurrentIndex)->Arg(10'000)->Arg(100'000)->Arg(1'000'000);

// A stale index is rebuilt in one pass at the next lookup.
void BM_RebuildIndex(benchmark::State& state) {
    DeltaProjection projection(UID(), UID(), fan_out_generator(100),
                               static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        projection.add_synapses(fan_out_generator(1), 0);
        benchmark::DoNotOptimize(
            projection.find_synapses(0, DeltaProjection::Search::by_presynaptic));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RebuildIndex)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Each new identifier reads the entropy source; this is why hot paths must not make them.
void BM_RandomUid(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(UID());
    }
}
BENCHMARK(BM_RandomUid);

}  // namespace
}  // namespace ryn::core

BENCHMARK_MAIN();
