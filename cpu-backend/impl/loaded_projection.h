#pragma once

#include <ryn/core/core.h>
#include <ryn/core/projection.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "synapse_table.h"

namespace ryn::backends::cpu {

// The largest neuron index that a projection's synapses name on one side, and the first synapse
// that names it.
struct NeuronReach {
    size_t largest;
    size_t synapse;
};

// A loaded projection in the form the run needs, built once from the caller's projection, of
// which neither the synapse list nor the connection index is kept. What depends on the
// populations is checked when the run starts, with everything else that is wrong.
struct LoadedProjection {
    LoadedProjection(const core::UID& projection, const core::UID& presynaptic_population,
                     const core::UID& postsynaptic_population, bool input_projection)
        : uid(projection),
          presynaptic(presynaptic_population),
          postsynaptic(postsynaptic_population),
          input(input_projection) {}

    core::UID uid;
    core::UID presynaptic;
    core::UID postsynaptic;
    // Fed by an input channel: nil presynaptic UID, or tagged "io_type" input.
    bool input;
    // By presynaptic index (the input line of an input projection); each target names its
    // neuron within the postsynaptic population.
    SynapseTable synapses;
    uint32_t longest_delay = 1;
    // The first synapse that the backend cannot run whatever the populations; empty when none.
    std::string fault;
    // Empty for a projection without synapses.
    std::optional<NeuronReach> presynaptic_reach;
    std::optional<NeuronReach> postsynaptic_reach;
};

// The largest synapse delay, in steps; each step of delay keeps one more row of pending input.
inline constexpr uint32_t max_delay = 1024;

LoadedProjection load_projection(const core::Projection<synapse_traits::DeltaSynapse>& projection);
LoadedProjection load_projection(
    const core::Projection<synapse_traits::STDP<synapse_traits::STDPSynapticResourceRule,
                                                synapse_traits::DeltaSynapse>>& projection);

}  // namespace ryn::backends::cpu
