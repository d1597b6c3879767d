#pragma once

#include <ryn/core/messaging/messages.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model.h>
#include <ryn/framework/model_executor.h>
#include <ryn/framework/network.h>
#include <ryn/framework/testing/reference_simulator.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace ryn::framework::testing {

// A network that every backend plug-in must run to the same spikes: ZorbiLIF populations with the
// rule's flag combinations, input projections, and projections between populations with delays
// 1 to 3. It suits the Zorbi processor too: integer weights within +-255, at most three distinct
// weights into each neuron, initial potentials 0, thresholds below 32768, potentials that stay far
// from the 16-bit limits, and each input line at most once a step (the chip's scheduler keeps one
// spike per axon and tick, so a repeated line acts once there).
struct ConformanceCase {
    Network network;
    // Input channel UID, the projection it feeds and its generator.
    struct Input {
        core::UID channel;
        core::UID projection;
        io::input::DataGenerator generator;
    };
    std::vector<Input> inputs;
    core::Step steps = 0;
};

inline ConformanceCase make_conformance_case() {
    using Population = core::Population<neuron_traits::ZorbiLIF>;
    using Projection = core::Projection<synapse_traits::DeltaSynapse>;
    using Synapse = Projection::Synapse;
    const auto neuron = [](bool is_diff, bool is_reset, bool leak_rev, bool saturate,
                           bool do_not_save, uint16_t ath, uint16_t bth, int16_t leak,
                           uint16_t reset) {
        ZorbiLifRecord record;
        record.is_diff_ = is_diff;
        record.is_reset_ = is_reset;
        record.leak_rev_ = leak_rev;
        record.saturate_ = saturate;
        record.do_not_save_ = do_not_save;
        record.activation_threshold_ = ath;
        record.negative_activation_threshold_ = bth;
        record.potential_leak_ = leak;
        record.potential_reset_value_ = reset;
        return record;
    };
    // diff reset leak_rev saturate do_not_save ath bth leak reset
    const std::vector<ZorbiLifRecord> first_records = {
        neuron(false, true, true, true, false, 3, 20, 0, 0),   // plain reset
        neuron(true, false, true, true, false, 4, 6, 0, 0),    // diff, saturating below -6
        neuron(false, true, true, true, false, 5, 20, -1, 1),  // leak towards 0, reset to 1
        neuron(false, true, true, true, true, 2, 20, 0, 0),    // nothing saved between steps
        neuron(false, false, true, true, false, 6, 20, 0, 0),  // keeps its value after a spike
        neuron(false, true, true, false, false, 4, 3, 0, 2),   // below -3 reset to -2
        neuron(true, false, false, false, false, 3, 4, 1, 0),  // diff both ways, leak +1
        neuron(false, true, false, true, false, 7, 5, -2, 0),  // leak -2 whatever the sign
    };
    const std::vector<ZorbiLifRecord> second_records = {
        neuron(false, true, true, true, false, 4, 10, 0, 0),
        neuron(true, false, true, true, false, 3, 10, 0, 0),
        neuron(false, true, true, true, false, 2, 10, -1, 0),
        neuron(false, true, true, true, false, 5, 10, 0, 0),
    };
    const auto records_generator = [](const std::vector<ZorbiLifRecord>& records) {
        return [records](size_t i) { return std::optional(records[i]); };
    };
    Population first(records_generator(first_records), first_records.size());
    Population second(records_generator(second_records), second_records.size());

    const auto synapse = [](size_t pre, size_t post, float weight, uint32_t delay) {
        synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse> record;
        record.weight_ = weight;
        record.delay_ = delay;
        return Synapse{record, pre, post};
    };
    const auto synapses_generator = [](std::vector<Synapse> synapses) {
        return [synapses](size_t i) { return std::optional(synapses[i]); };
    };
    // Input line i drives neuron i of the first population; line 8 inhibits all of it.
    std::vector<Synapse> into_first;
    for (size_t i = 0; i < first_records.size(); ++i) {
        into_first.push_back(synapse(i, i, i % 2 == 0 ? 2.0F : 1.0F, 1));
        into_first.push_back(synapse(8, i, -3.0F, 1));
    }
    const std::vector<Synapse> into_second = {synapse(0, 0, 1.0F, 1), synapse(0, 1, 1.0F, 1),
                                              synapse(1, 2, -2.0F, 1), synapse(1, 3, 2.0F, 1)};
    const std::vector<Synapse> first_to_second = {
        synapse(0, 0, 2.0F, 1),  synapse(1, 0, 2.0F, 2), synapse(2, 1, 3.0F, 1),
        synapse(3, 1, -1.0F, 3), synapse(4, 2, 2.0F, 1), synapse(5, 2, 2.0F, 2),
        synapse(6, 3, 3.0F, 1),  synapse(7, 3, 1.0F, 2), synapse(4, 3, 3.0F, 3)};
    const std::vector<Synapse> second_to_first = {synapse(0, 4, 1.0F, 2), synapse(1, 6, 2.0F, 1),
                                                  synapse(3, 7, 2.0F, 3), synapse(2, 0, 1.0F, 1)};

    Projection input_first(core::UID(false), first.get_uid(), synapses_generator(into_first),
                           into_first.size());
    Projection input_second(core::UID(false), second.get_uid(), synapses_generator(into_second),
                            into_second.size());
    Projection forward(first.get_uid(), second.get_uid(), synapses_generator(first_to_second),
                       first_to_second.size());
    Projection backward(second.get_uid(), first.get_uid(), synapses_generator(second_to_first),
                        second_to_first.size());

    ConformanceCase result;
    // Line i spikes at steps where (step * 7 + i * 3) % 5 < 2, line 0 also on even steps without
    // other input, and the inhibiting line 8 every sixth step.
    result.inputs.push_back({core::UID(), input_first.get_uid(), [](core::Step step) {
                                 core::messaging::SpikeData lines;
                                 for (uint32_t i = 0; i < 8; ++i) {
                                     if ((step * 7 + i * 3) % 5 < 2) lines.push_back(i);
                                 }
                                 if (step % 2 == 0 && lines.empty()) lines.push_back(0);
                                 if (step % 6 == 5) lines.push_back(8);
                                 return lines;
                             }});
    result.inputs.push_back({core::UID(), input_second.get_uid(), [](core::Step step) {
                                 core::messaging::SpikeData lines;
                                 if (step % 3 == 0) lines.push_back(0);
                                 if (step % 4 == 1) lines.push_back(1);
                                 return lines;
                             }});
    result.network.add_population(std::move(first));
    result.network.add_population(std::move(second));
    result.network.add_projection(std::move(input_first));
    result.network.add_projection(std::move(input_second));
    result.network.add_projection(std::move(forward));
    result.network.add_projection(std::move(backward));
    result.steps = 60;
    return result;
}

// The spikes the case must give: those of the reference simulation.
inline std::vector<core::messaging::SpikeMessage> expected_conformance_spikes(
    const ConformanceCase& conformance) {
    ReferenceInputs inputs;
    for (const auto& input : conformance.inputs) inputs.emplace(input.projection, input.generator);
    return simulate_reference(conformance.network, inputs, conformance.steps);
}

// Runs the case on the plug-in at `path` through the model executor, every population read by an
// output channel, and returns the spike messages of all steps ordered by send time, then by the
// sender's position in the network (plug-ins may send one step's messages in any order).
inline std::vector<core::messaging::SpikeMessage> run_conformance_case(
    ConformanceCase conformance, const std::filesystem::path& path) {
    std::vector<core::UID> population_uids;
    for (auto it = conformance.network.begin_populations();
         it != conformance.network.end_populations(); ++it) {
        population_uids.push_back(std::visit([](const auto& p) { return p.get_uid(); }, *it));
    }
    Model model(std::move(conformance.network));
    ModelLoader::InputChannelMap generators;
    for (const auto& input : conformance.inputs) {
        model.add_input_channel(input.channel, input.projection);
        generators.emplace(input.channel, input.generator);
    }
    const core::UID output_channel;
    for (const core::UID& population : population_uids) {
        model.add_output_channel(output_channel, population);
    }
    BackendLoader loader;
    std::vector<core::messaging::SpikeMessage> messages;
    {
        ModelExecutor executor(model, loader.load(path), std::move(generators));
        const core::Step steps = conformance.steps;
        executor.start([steps](core::Step step) { return step < steps; });
        messages = executor.get_loader()
                       .get_output_channel(output_channel)
                       .read_some_from_buffer(0, steps);
    }
    const auto rank = [&](const core::messaging::SpikeMessage& message) {
        const auto position =
            std::find(population_uids.begin(), population_uids.end(), message.header_.sender_uid_);
        return std::make_pair(message.header_.send_time_, position - population_uids.begin());
    };
    std::stable_sort(messages.begin(), messages.end(), [&](const auto& first, const auto& second) {
        return rank(first) < rank(second);
    });
    for (auto& message : messages) {
        std::sort(message.neuron_indexes_.begin(), message.neuron_indexes_.end());
    }
    return messages;
}

}  // namespace ryn::framework::testing
