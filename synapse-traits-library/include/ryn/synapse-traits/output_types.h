#pragma once

#include <cstdint>

namespace ryn::synapse_traits {

// How a synapse's impact acts on the postsynaptic neuron.
enum class OutputType : int32_t {
    EXCITATORY = 0,
    INHIBITORY_CURRENT = 1,
    INHIBITORY_CONDUCTANCE = 2,
    DOPAMINE = 3,
    BLOCKING = 4,
};

}  // namespace ryn::synapse_traits
