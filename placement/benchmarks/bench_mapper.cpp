#include <benchmark/benchmark.h>

#include <snn/mapper.h>
#include <snn/mapping_port.h>

namespace {

std::vector<velk::nnhw::Port> full_width_north_port() {
    return {{velk::nnhw::Port::Type::HostPort, 0, 15, 0, velk::PortSide::North}};
}

// Every neuron of the full 16x16 grid becomes an output, then the result is assembled.
void BM_MapEveryNeuronAsOutput(benchmark::State& state) {
    for (auto _ : state) {
        snn::Mapper mapper(velk::row_t(16), velk::col_t(16), full_width_north_port());
        mapper.init_cores_positioning();
        std::size_t output = 0;
        for (std::size_t core = 0; core < 256; ++core) {
            for (uint16_t neuron = 0; neuron < 512; ++neuron) {
                mapper.map_output_spike(core, neuron, true, output++);
            }
        }
        auto result = mapper.get_all_configs();
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 256 * 512);
}
BENCHMARK(BM_MapEveryNeuronAsOutput)->Unit(benchmark::kMillisecond);

// The worst case for offsets: 131072 outputs of one line starting at the same offset, so each
// later one skips every full offset before it.
void BM_UniqueOffsetsOfOneLine(benchmark::State& state) {
    for (auto _ : state) {
        snn::MappingPort port(0, full_width_north_port()[0]);
        for (int k = 0; k < 256 * 512; ++k) {
            snn::OutputSpikeTarget target(true, k);
            target.dy = -1;
            port.unique_map_output_spike(target);
            benchmark::DoNotOptimize(target.axon);
        }
    }
    state.SetItemsProcessed(state.iterations() * 256 * 512);
}
BENCHMARK(BM_UniqueOffsetsOfOneLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
