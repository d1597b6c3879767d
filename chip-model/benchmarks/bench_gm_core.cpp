// One golden-model core: idle ticks (fast path against the literal axon-by-axon update) and
// synaptic events per second with a share of the axons active in every tick.

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <velk/gm_core.h>

#include "../tests/support/literal_gm_core.h"

namespace velk {
namespace {

// A loaded, switched-on core whose neurons integrate every synapse type but never fire.
std::unique_ptr<GmCore> QuietCore() {
    auto core = std::make_unique<GmCore>(nullptr);
    auto ccfg = std::make_unique<CoreConfiguration>();
    std::vector<NeuronConfiguration> ncfg(512);
    std::mt19937_64 engine(5);
    for (uint32_t axon = 0; axon < 512; ++axon) ccfg->axon_resend[axon].set_axon(axon);
    for (NeuronConfiguration& cfg : ncfg) {
        for (std::size_t k = 0; k < 4; ++k) {
            cfg.set_ps_cop(k, static_cast<uint32_t>(1 + k));
            cfg.set_ns_cop(k, static_cast<uint32_t>(5 + k));
            cfg.set_arg(k, static_cast<uint32_t>(engine() % 8));
        }
        for (std::size_t axon = 0; axon < 512; ++axon) {
            cfg.set_synapse_type(axon, static_cast<uint32_t>(engine() % 4));
        }
        cfg.set_ath(32768);  // never reached
        cfg.set_bth(65535);  // never crossed
        cfg.set_leak(-1);
    }
    ConfCoreCmdHdrPacket hdr;
    hdr.set_core_on(true);
    core->LoadConf(hdr, *ccfg, ncfg.data());
    return core;
}

template <bool kLiteral>
void BM_IdleCoreTick(benchmark::State& state) {
    auto core = QuietCore();
    for (auto _ : state) {
        if constexpr (kLiteral) {
            literal::Tick(*core);
        } else {
            core->Tick();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);  // neuron updates
}
BENCHMARK(BM_IdleCoreTick<false>)->Name("IdleCoreTick/fast");
BENCHMARK(BM_IdleCoreTick<true>)->Name("IdleCoreTick/literal");

// Items are synaptic events: active axons x the 512 neurons each one reaches.
template <bool kLiteral>
void BM_ActiveCoreTick(benchmark::State& state) {
    const auto active_axons = static_cast<std::size_t>(state.range(0));
    auto core = QuietCore();
    std::mt19937_64 engine(6);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < active_axons; ++i) {
            // Distinct axons: axon i of a random rotation.
            const std::size_t axon =
                (i * 512 / active_axons + engine() % (512 / active_axons)) % 512;
            core->scheduler_.Set(core->tick(), axon, engine() % 2 != 0 ? 1 : 2);
        }
        state.ResumeTiming();
        if constexpr (kLiteral) {
            literal::Tick(*core);
        } else {
            core->Tick();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(active_axons) * 512);
}
// 26 of 512 axons is 5%.
BENCHMARK(BM_ActiveCoreTick<false>)->Name("ActiveCoreTick/fast")->Arg(26)->Arg(128);
BENCHMARK(BM_ActiveCoreTick<true>)->Name("ActiveCoreTick/literal")->Arg(26);

}  // namespace
}  // namespace velk

BENCHMARK_MAIN();
