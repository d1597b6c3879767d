// Time per step of the Zorbi plug-in on a random network: 4096 ZorbiLIF neurons with 100
// incoming synapses each (weights 1 to 3), one input line per neuron, 5% of the lines spiking in
// every step. Placement happens once, outside the timed loop. The sources of a neuron lie within
// a window of nearby neurons: with sources spread over the whole network every neuron would be
// split over many cores, and the neuron-state chains between its parts reach further than a
// neuron-state target can address, so the placer refuses such a network.
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <ryn/backends/zorbi/backend.h>
#include <ryn/core/log_to_standard_error.h>
#include <ryn/core/messaging/spike_message.h>

namespace {

using ryn::core::UID;
using ryn::core::messaging::MessageHeader;
using ryn::core::messaging::SpikeMessage;
using Population = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using Projection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;

constexpr size_t neurons = 4096;
constexpr size_t synapses_per_neuron = 100;

constexpr size_t source_window = 256;

Projection random_projection(const UID& pre, const UID& post, std::mt19937& rng,
                             size_t per_target, bool one_to_one) {
    std::vector<Projection::Synapse> synapses;
    std::uniform_int_distribution<size_t> offset(0, source_window - 1);
    std::uniform_int_distribution<int> weight(1, 3);
    for (size_t target = 0; target < neurons; ++target) {
        const size_t window_start = target / source_window * source_window;
        for (size_t k = 0; k < per_target; ++k) {
            ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse> p;
            p.weight_ = static_cast<float>(one_to_one ? 10 : weight(rng));
            p.delay_ = 1;
            synapses.emplace_back(p, one_to_one ? target : window_start + offset(rng), target);
        }
    }
    return Projection(pre, post, [&synapses](size_t i) { return std::optional(synapses[i]); },
                      synapses.size());
}

void BM_ZorbiStep(benchmark::State& state) {
    ryn::core::log_to_standard_error();
    spdlog::set_level(spdlog::level::err);
    std::mt19937 rng(7);
    Population population(
        [](size_t) {
            ryn::neuron_traits::neuron_parameters<ryn::neuron_traits::ZorbiLIF> record;
            record.activation_threshold_ = 20;
            record.potential_leak_ = -1;
            return std::optional(record);
        },
        neurons);
    population.get_tags()[ryn::core::tags::io_type_tag] = ryn::core::tags::IOType::output;
    auto recurrent = random_projection(population.get_uid(), population.get_uid(), rng,
                                       synapses_per_neuron - 1, false);
    auto input = random_projection(UID(false), population.get_uid(), rng, 1, true);
    input.get_tags()[ryn::core::tags::io_type_tag] = ryn::core::tags::IOType::input;

    auto backend = ryn::backends::zorbi::ZorbiBackend::create();
    backend->load_all_populations({population});
    backend->load_all_projections({input, recurrent});
    const UID channel_uid;
    backend->subscribe<SpikeMessage>(input.get_uid(), {channel_uid});
    auto channel = backend->get_message_bus().create_endpoint();
    const auto placement_start = std::chrono::steady_clock::now();
    backend->start([](ryn::core::Step step) { return step < 1; });
    state.counters["placement_s"] = std::chrono::duration<double>(
                                        std::chrono::steady_clock::now() - placement_start)
                                        .count();

    std::uniform_int_distribution<uint32_t> line(0, neurons - 1);
    for (auto _ : state) {
        std::vector<uint32_t> lines(neurons / 20);
        for (auto& l : lines) l = line(rng);
        channel.send_message(SpikeMessage{MessageHeader{channel_uid, 0}, std::move(lines)});
        const auto target = backend->get_step() + 1;
        backend->start([target](ryn::core::Step step) { return step < target; });
    }
}
BENCHMARK(BM_ZorbiStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
