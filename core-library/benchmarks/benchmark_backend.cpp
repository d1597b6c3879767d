#include <benchmark/benchmark.h>
#include <ryn/core/backend.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "step_only_backend.h"

namespace ryn::core {
namespace {

using testing::StepOnlyBackend;

constexpr Step steps_per_run = 1'000'000;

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
