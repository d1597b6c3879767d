#pragma once

#include <ryn/core/projection.h>

#include <cstddef>

namespace ryn::programs {

using DeltaProjection = core::Projection<synapse_traits::DeltaSynapse>;

// A synapse of delay 1 from an input line to a neuron. It is excitatory whatever the sign of the
// weight: the backends add the signed weight.
inline DeltaProjection::Synapse input_synapse(size_t line, size_t neuron, float weight) {
    synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse> parameters;
    parameters.weight_ = weight;
    parameters.delay_ = 1;
    parameters.output_type_ = synapse_traits::OutputType::EXCITATORY;
    return {parameters, line, neuron};
}

}  // namespace ryn::programs
