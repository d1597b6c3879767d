#pragma once

#include <cstdint>

#include <ryn/synapse-traits/output_types.h>
#include <ryn/synapse-traits/synapse_traits.h>

namespace ryn::synapse_traits {

// One weighted impact, delivered after a delay.
struct DeltaSynapse;

template <>
struct synapse_parameters<DeltaSynapse> {
    float weight_ = 0.0F;
    // A spike sent at step X is received at step X + delay_.
    uint32_t delay_ = 1;
    OutputType output_type_ = OutputType::EXCITATORY;
};

template <>
struct shared_synapse_parameters<DeltaSynapse> {};

}  // namespace ryn::synapse_traits
