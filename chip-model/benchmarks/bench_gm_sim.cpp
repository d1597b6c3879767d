// A 16 x 16 grid of golden-model cores (131,072 neurons): idle ticks, synaptic events with a
// share of the axons active, packets delivered between cores, and the grid's memory.

#include <malloc.h>
#include <cstdint>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <velk/test/gm_sim.h>

#include "../tests/support/grid_builder.h"

namespace velk::test {
namespace {

constexpr int32_t kSide = 16;
constexpr int64_t kNeurons = int64_t{kSide} * kSide * 512;

nnhw::Structure BenchGrid() {
    nnhw::Structure grid = testing::PortedGrid(kSide, kSide);
    std::mt19937_64 engine(3);
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            for (NeuronConfiguration& cfg : testing::FullCoreAt(grid, r, c).ncfg) {
                for (std::size_t k = 0; k < 4; ++k) {
                    cfg.set_ps_cop(k, static_cast<uint32_t>(1 + k));
                    cfg.set_ns_cop(k, static_cast<uint32_t>(5 + k));
                    cfg.set_arg(k, static_cast<uint32_t>(engine() % 8));
                }
                for (std::size_t axon = 0; axon < 512; ++axon) {
                    cfg.set_synapse_type(axon, static_cast<uint32_t>(engine() % 4));
                }
            }
        }
    }
    return grid;
}

void BM_IdleGridTick(benchmark::State& state) {
    const nnhw::Structure grid = BenchGrid();
    const std::size_t before = mallinfo2().uordblks;
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    state.counters["grid_MB"] = static_cast<double>(mallinfo2().uordblks - before) / (1 << 20);
    for (auto _ : state) {
        sim->Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNeurons);  // neuron updates
}
BENCHMARK(BM_IdleGridTick)->Unit(benchmark::kMillisecond);

// Items are synaptic events: active axons x the 512 neurons each one reaches.
void BM_ActiveGridTick(benchmark::State& state) {
    const auto active_axons = static_cast<std::size_t>(state.range(0));
    const nnhw::Structure grid = BenchGrid();
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    std::mt19937_64 engine(4);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& core : sim->cores) {
            for (std::size_t i = 0; i < active_axons; ++i) {
                const std::size_t axon = i * 512 / active_axons + engine() % (512 / active_axons);
                core->scheduler_.Set(core->tick(), axon, engine() % 2 != 0 ? 1 : 2);
            }
        }
        state.ResumeTiming();
        sim->Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(active_axons) * 512 * kSide *
                            kSide);
}
// 26 of 512 axons is 5%.
BENCHMARK(BM_ActiveGridTick)->Arg(26)->Unit(benchmark::kMillisecond);

// A grid used the way a mapped network uses it: an 8 x 8 block of cores whose neurons see 12 of
// their 512 axons, fire now and then to a neighbouring core and forward their value along
// chains within their core, beside 192 cores that only clear neuron-state values. 5% of the
// axons of the block are driven in every tick. Items are neuron updates of the block.
void BM_MappedGridTick(benchmark::State& state) {
    constexpr int32_t kUsed = 8;
    nnhw::Structure grid = testing::PortedGrid(kSide, kSide);
    std::mt19937_64 engine(6);
    for (int32_t r = 0; r < kUsed; ++r) {
        for (int32_t c = 0; c < kUsed; ++c) {
            nnhw::ZorbyCore& core = testing::FullCoreAt(grid, r, c);
            for (std::size_t n = 0; n < 512; ++n) {
                NeuronConfiguration& cfg = core.ncfg[n];
                for (std::size_t k = 0; k < 3; ++k) {
                    cfg.set_ps_cop(k, static_cast<uint32_t>(1 + k));
                    cfg.set_arg(k, static_cast<uint32_t>(1 + k));
                }
                for (std::size_t axon = 0; axon < 512; ++axon) cfg.set_synapse_type(axon, 3);
                for (int i = 0; i < 12; ++i) {
                    cfg.set_synapse_type(engine() % 512, static_cast<uint32_t>(engine() % 3));
                }
                cfg.set_leak(-1);
                cfg.set_ath(20);
                NeuronTargets& targets = core.ccfg.targets[n];
                targets.flags.set_is_reset(true);
                targets.flags.set_ath_spike_enable(true);
                targets.ath_spike_target.set_dx(c + 1 < kUsed ? -1 : 0);
                targets.ath_spike_target.set_dy(r + 1 < kUsed ? 1 : 0);
                targets.ath_spike_target.set_axon(static_cast<uint32_t>(engine() % 512));
                if (n % 2 == 0) {
                    targets.flags.set_ns_source(true);
                    targets.neuron_state_target.set_neuron(static_cast<uint32_t>(n + 1));
                } else {
                    targets.flags.set_ns_target(true);
                }
            }
        }
    }
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t r = 0; r < kUsed; ++r) {
            for (int32_t c = 0; c < kUsed; ++c) {
                GmCore& core = *sim->cores[static_cast<std::size_t>(r * kSide + c)];
                for (std::size_t i = 0; i < 26; ++i) {
                    core.scheduler_.Set((core.tick() + 1) % 32, engine() % 512, 1);
                }
            }
        }
        state.ResumeTiming();
        sim->Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUsed * kUsed * 512);
}
BENCHMARK(BM_MappedGridTick)->Unit(benchmark::kMillisecond);

// Every neuron fires in every tick and sends a spike to a neighbouring core, with delays drawn
// from 0 to the argument - 1 (the wider the spread, the more scheduler lines a delivery may
// miss in the cache). Items are packets delivered from one core to another.
void BM_InterCorePackets(benchmark::State& state) {
    const auto delay_spread = static_cast<uint64_t>(state.range(0));
    nnhw::Structure grid = BenchGrid();
    std::mt19937_64 engine(5);
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            nnhw::ZorbyCore& core = testing::FullCoreAt(grid, r, c);
            for (std::size_t n = 0; n < 512; ++n) {
                core.ncfg[n].set_ath(0);
                NeuronTargets& targets = core.ccfg.targets[n];
                targets.flags.set_ath_spike_enable(true);
                targets.flags.set_is_reset(true);
                const bool along_row = engine() % 2 != 0;
                // One hop west or south, east or north at the grid's far edges.
                targets.ath_spike_target.set_dx(along_row ? (c + 1 < kSide ? -1 : 1) : 0);
                targets.ath_spike_target.set_dy(along_row ? 0 : (r + 1 < kSide ? 1 : -1));
                // Few distinct axons, so that the synaptic work stays small next to routing.
                targets.ath_spike_target.set_axon(static_cast<uint32_t>(engine() % 4));
                targets.ath_spike_target.set_dt(static_cast<uint32_t>(engine() % delay_spread));
            }
        }
    }
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    for (auto _ : state) {
        sim->Tick();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNeurons);
}
BENCHMARK(BM_InterCorePackets)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velk::test

BENCHMARK_MAIN();
