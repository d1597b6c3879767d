#include <benchmark/benchmark.h>
#include <ryn/core/backend.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ryn::core {
namespace {

constexpr Step steps_per_run = 1'000'000;

// A backend whose step only advances the counter, so that the loop's own cost shows.
class StepOnlyBackend : public Backend {
public:
    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override { return {}; }
    std::vector<std::string> get_supported_synapses() const override { return {}; }
    std::vector<std::size_t> get_supported_population_indexes() const override { return {}; }
    std::vector<std::size_t> get_supported_projection_indexes() const override { return {}; }
    void load_all_projections(const std::vector<AllProjectionsVariant>&) override {}
    void load_all_populations(const std::vector<AllPopulationsVariant>&) override {}
    void remove_projections(const std::vector<UID>&) override {}
    void remove_populations(const std::vector<UID>&) override {}
    std::vector<std::unique_ptr<Device>> get_devices() const override { return {}; }
    void stop_learning() override {}
    void start_learning() override {}
    void _init() override {}
    void _step() override { gad_step(); }
    DataRanges get_network_data() const override { return {}; }
};

// The loop of start(run_predicate): one atomic load and one predicate call a step.
void BM_RunLoopWithPredicate(benchmark::State& state) {
    StepOnlyBackend backend;
    for (auto _ : state) {
        const Step end = backend.get_step() + steps_per_run;
        backend.start([end](Step step) { return step < end; });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps_per_run));
}
BENCHMARK(BM_RunLoopWithPredicate);

// The same steps and predicate calls without the run loop, as the baseline.
void BM_StepsWithoutRunLoop(benchmark::State& state) {
    StepOnlyBackend backend;
    // Through a pointer the compiler cannot see through, so that `_step` stays a virtual call
    // as in the run loop.
    Backend* base = &backend;
    benchmark::DoNotOptimize(base);
    for (auto _ : state) {
        const Step end = base->get_step() + steps_per_run;
        const Backend::RunPredicate predicate = [end](Step step) { return step < end; };
        while (predicate(base->get_step())) {
            base->_step();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(steps_per_run));
}
BENCHMARK(BM_StepsWithoutRunLoop);

}  // namespace
}  // namespace ryn::core
