/*
 * Builds a model of one layer: the population, and a `DeltaProjection` whose synapses come from
 * the given list in order, go into a `Network` that is wrapped in a `Model`. A new input channel
 * is bound to the projection and a new output channel to the population. Callers send spikes by
 * input line index through `input_channel` and read the population's spikes from `output_channel`.
 */
#pragma once

#include <ryn/core/population.h>
#include <ryn/framework/model.h>
#include <ryn/framework/network.h>

#include <optional>
#include <utility>
#include <vector>

#include "delta_synapse.h"

namespace ryn::programs {

// One population of ZorbiLIF neurons fed by one input projection, written to through one input
// channel and read through one output channel.
struct SingleLayerModel {
    framework::Model model;
    core::UID input_channel;
    core::UID output_channel;
};

inline SingleLayerModel make_single_layer_model(
    core::Population<neuron_traits::ZorbiLIF>&& population,
    const std::vector<DeltaProjection::Synapse>& synapses) {
    DeltaProjection projection(
        core::UID(false), population.get_uid(),
        [&synapses](size_t i) { return std::optional(synapses[i]); }, synapses.size());
    // Both UIDs are read here, before the moves below hand the population and the projection over
    // to the network.
    const core::UID population_uid = population.get_uid();
    const core::UID projection_uid = projection.get_uid();
    framework::Network network;
    network.add_population(std::move(population));
    network.add_projection(std::move(projection));
    SingleLayerModel result{framework::Model(std::move(network)), core::UID(true),
                            core::UID(true)};
    result.model.add_input_channel(result.input_channel, projection_uid);
    result.model.add_output_channel(result.output_channel, population_uid);
    return result;
}

}  // namespace ryn::programs
