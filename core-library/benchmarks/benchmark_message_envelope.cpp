/*
 * Times one round trip of a ten-index spike message through pack_to_envelope and
 * extract_from_envelope, counting one item per iteration.
 */
#include <benchmark/benchmark.h>
#include <ryn/core/messaging/message_envelope.h>

#include <array>
#include <cstdint>

namespace ryn::core::messaging {
namespace {

void BM_EnvelopePackAndExtractSpike(benchmark::State& state) {
    const MessageVariant message =
        SpikeMessage{{UID(std::array<std::uint8_t, 16>{1}), 42}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (auto _ : state) {
        const auto envelope = pack_to_envelope(message);
        auto extracted = extract_from_envelope(envelope);
        // Keeps the extracted message alive, so the round trip is not optimised away.
        benchmark::DoNotOptimize(extracted);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopePackAndExtractSpike);

}  // namespace
}  // namespace ryn::core::messaging
