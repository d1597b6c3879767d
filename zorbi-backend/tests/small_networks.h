/*
 * Builds ZorbiLIF populations, delta-synapse projections and synapses from plain values, so that a
 * test can put a network together in a few lines. Each builder copies its values into the lambda
 * it hands to a core constructor, so the lambda stays valid after the builder returns.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <ryn/core/population.h>
#include <ryn/core/projection.h>
#include <ryn/core/tag.h>
#include <ryn/core/uid.h>
#include <ryn/neuron-traits/all_traits.h>
#include <ryn/synapse-traits/all_traits.h>

// Builders of the small networks that the backend's tests load.
namespace ryn::backends::zorbi::testing {

using DeltaParameters = synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>;
using DeltaProjection = core::Projection<synapse_traits::DeltaSynapse>;
using Synapse = DeltaProjection::Synapse;
using LifPopulation = core::Population<neuron_traits::ZorbiLIF>;
using LifRecord = neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF>;

inline LifPopulation population(size_t count, LifRecord neuron = {}) {
    // Every neuron of the population gets the same record.
    return LifPopulation([neuron](size_t) { return std::optional(neuron); }, count);
}

inline DeltaProjection projection(const core::UID& pre, const core::UID& post,
                                  std::vector<Synapse> synapses) {
    // The captured copy keeps the synapse list alive for the projection, and the count given is
    // its size, so i stays within it.
    return DeltaProjection(
        pre, post, [synapses](size_t i) { return std::optional<Synapse>(synapses[i]); },
        synapses.size());
}

inline Synapse synapse(size_t pre, size_t post, float weight = 1.0F, uint32_t delay = 1) {
    DeltaParameters parameters;
    parameters.weight_ = weight;
    parameters.delay_ = delay;
    return {parameters, pre, post};
}

// Works on a copy and overwrites any io type tag the entity already had.
template <typename Entity>
Entity tagged(Entity entity, core::tags::IOType type) {
    entity.get_tags()[core::tags::io_type_tag] = type;
    return entity;
}

}  // namespace ryn::backends::zorbi::testing
