// What the executor adds per step: one input channel sending a spike, one output channel and one
// observer taking the resulting message, on the CPU plug-in with a single relay neuron; and the
// same plug-in stepped alone, for the difference.
#include <benchmark/benchmark.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>

#include <vector>

namespace {

using ryn::core::Step;
using ryn::core::UID;
using ryn::core::messaging::SpikeData;
using ryn::core::messaging::SpikeMessage;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using DeltaProjection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;

// Each timed iteration advances the model by this many steps, so items processed is iterations
// times this count and each iteration's time covers that many steps.
constexpr Step steps_per_run = 1000;

// Builds one population of a single neuron with default parameters and one projection of a single
// synapse of weight 1 onto it. The UIDs come back through the arguments because both entities are
// moved into the network.
ryn::framework::Network relay_network(UID& population_uid, UID& projection_uid) {
    LifPopulation cell([](size_t) { return std::optional(LifPopulation::NeuronParameters{}); }, 1);
    ryn::synapse_traits::synapse_parameters<ryn::synapse_traits::DeltaSynapse> record;
    record.weight_ = 1.0F;
    DeltaProjection input(
        UID(false), cell.get_uid(),
        [record](size_t) {
            return std::optional(DeltaProjection::Synapse{record, 0, 0});
        },
        1);
    // Read here, before the moves below leave cell and input moved-from.
    population_uid = cell.get_uid();
    projection_uid = input.get_uid();
    ryn::framework::Network network;
    network.add_population(std::move(cell));
    network.add_projection(std::move(input));
    return network;
}

void BM_ExecutorStep(benchmark::State& state) {
    UID population_uid, projection_uid;
    ryn::framework::Model model(relay_network(population_uid, projection_uid));
    const UID input_channel, output_channel;
    model.add_input_channel(input_channel, projection_uid);
    model.add_output_channel(output_channel, population_uid);
    ryn::framework::ModelLoader::InputChannelMap generators;
    // The generator returns the same spike data at every step, so the input channel sends one
    // message per step.
    generators.emplace(input_channel, [](Step) { return SpikeData{0}; });
    ryn::framework::BackendLoader loader;
    ryn::framework::ModelExecutor executor(model, loader.load(RYN_CPU_BACKEND_PATH),
                                           std::move(generators));
    size_t observed = 0;
    // Adds up the messages that the observer is handed over all iterations, so the counter shows
    // whether spikes reached the output.
    executor.add_observer<SpikeMessage>(
        [&observed](const std::vector<SpikeMessage>& messages) { observed += messages.size(); },
        {population_uid});
    auto& output = executor.get_loader().get_output_channel(output_channel);
    for (auto _ : state) {
        // The backend's step carries over between iterations, so the end is counted from where the
        // last run stopped. From step 0, the predicate passes steps 0 to 999 and refuses 1000.
        const Step end = executor.get_backend()->get_step() + steps_per_run;
        executor.start([&](Step step) {
            // Reads the previous step's buffered messages, as a consumer would, and keeps the copy
            // from being optimised away.
            benchmark::DoNotOptimize(output.read_some_from_buffer(step - 1, step - 1));
            return step < end;
        });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * steps_per_run));
    state.counters["observed"] = static_cast<double>(observed);
}
BENCHMARK(BM_ExecutorStep)->Unit(benchmark::kMillisecond);

// The baseline: the same network loaded straight into the backend, with the subscription an input
// channel would make and one message sent by hand per step, but no channels, generators or
// observers.
void BM_BackendStepAlone(benchmark::State& state) {
    UID population_uid, projection_uid;
    const auto network = relay_network(population_uid, projection_uid);
    ryn::framework::BackendLoader loader;
    const auto backend = loader.load(RYN_CPU_BACKEND_PATH);
    backend->load_all_populations(network.get_populations());
    backend->load_all_projections(network.get_projections());
    const UID channel;
    // The projection takes spike messages sent under this channel UID, the same subscription that
    // ModelLoader::gen_input_channel makes.
    backend->subscribe<SpikeMessage>(projection_uid, {channel});
    auto endpoint = backend->get_message_bus().create_endpoint();
    for (auto _ : state) {
        const Step end = backend->get_step() + steps_per_run;
        backend->start([&](Step step) {
            endpoint.send_message(SpikeMessage{{channel, step}, {0}});
            return step < end;
        });
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * steps_per_run));
}
BENCHMARK(BM_BackendStepAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
