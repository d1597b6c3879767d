// Synaptic events per second of the CPU plug-in: 10,000 neurons with 100 outgoing synapses each,
// a tenth of them driven to spike by input in every step.
#include <benchmark/benchmark.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/network.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using DeltaProjection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;

// With this fan-out, the recurrent projection holds one million synapses.
constexpr size_t neurons = 10000;
constexpr size_t fan_out = 100;

void BM_CpuBackendSynapticEvents(benchmark::State& state) {
    // The fixed seed gives the same network and input patterns in every run.
    std::mt19937 random(1);
    LifPopulation cells([](size_t) { return std::optional(LifPopulation::NeuronParameters{}); },
                        neurons);
    // Taken before cells is moved into the population list.
    const UID cells_uid = cells.get_uid();
    // An output population, as the model loader tags those its output channels read: the plug-in
    // sends the spikes of those only, and the listener counts them.
    cells.get_tags()[ryn::core::tags::io_type_tag] = ryn::core::tags::IOType::output;
    ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse> record;
    std::vector<DeltaProjection::Synapse> recurrent;
    recurrent.reserve(neurons * fan_out);
    for (size_t pre = 0; pre < neurons; ++pre) {
        for (size_t k = 0; k < fan_out; ++k) {
            // record is reused: each synapse gets weight +0.01 or -0.01 at random and a random
            // target, and push_back stores a copy.
            record.weight_ = (random() % 2 == 0 ? 1.0F : -1.0F) * 0.01F;
            recurrent.push_back({record, pre, random() % neurons});
        }
    }
    // Set after the recurrent synapses are built, so only the input synapses, whose generator
    // reads record by reference, get weight 1.
    record.weight_ = 1.0F;
    DeltaProjection hidden(
        cells_uid, cells_uid, [&](size_t i) { return std::optional(recurrent[i]); },
        recurrent.size());
    // One synapse per neuron, i to i, from the nil UID; the subscription below routes the
    // channel's spikes to it.
    DeltaProjection input(
        UID(false), cells_uid,
        [&](size_t i) {
            return std::optional(DeltaProjection::Synapse{record, i, i});
        },
        neurons);
    const UID input_uid = input.get_uid();
    const std::vector<ryn::core::AllPopulationsVariant> populations{std::move(cells)};
    const std::vector<ryn::core::AllProjectionsVariant> projections{std::move(hidden),
                                                                    std::move(input)};

    ryn::framework::BackendLoader loader;
    const auto backend = loader.load(RYN_CPU_BACKEND_PATH);
    backend->load_all_populations(populations);
    backend->load_all_projections(projections);
    // Default construction draws two random UIDs, one for the input channel and one for the
    // listener.
    const UID channel, listener_uid;
    backend->subscribe<SpikeMessage>(input_uid, {channel});
    auto channel_endpoint = backend->get_message_bus().create_endpoint();
    auto listener = backend->get_message_bus().create_endpoint();
    listener.subscribe<SpikeMessage>(listener_uid, {cells_uid});

    // Sixteen input patterns, each holding about one neuron in ten, reused cyclically by step
    // number.
    std::vector<SpikeData> inputs(16);
    for (auto& lines : inputs) {
        for (uint32_t i = 0; i < neurons; ++i) {
            if (random() % 10 == 0) lines.push_back(i);
        }
    }
    // Initialisation (building the tables) is not part of a step.
    backend->start([](Step) { return false; });
    size_t spikes = 0;
    for (auto _ : state) {
        const Step step = backend->get_step();
        // The callback sends this step's pattern and keeps running, then returns false at the
        // first later step, so each iteration covers the step recorded above.
        backend->start([&](Step s) {
            if (s > step) return false;
            channel_endpoint.send_message(SpikeMessage{{channel, s}, inputs[s % inputs.size()]});
            return true;
        });
        // Draining the listener is kept out of the timing, and a zero timeout takes only what is
        // already queued.
        state.PauseTiming();
        listener.receive_all_messages(std::chrono::milliseconds{0});
        for (const auto& message : listener.unload_messages<SpikeMessage>(listener_uid)) {
            spikes += message.neuron_indexes_.size();
        }
        state.ResumeTiming();
    }
    // Each output spike reaches fan_out recurrent synapses, so events are spikes times 100: 1,000
    // spikes count as 100,000 events. Input synapse events are not counted.
    state.SetItemsProcessed(static_cast<int64_t>(spikes * fan_out));
    state.counters["spikes_per_step"] =
        static_cast<double>(spikes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CpuBackendSynapticEvents)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
