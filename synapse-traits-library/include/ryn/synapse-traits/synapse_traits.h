#pragma once

namespace ryn::synapse_traits {

// A synapse model is a tag type that is never defined; it selects its per-synapse record and the
// record that all synapses of one projection share through specialisations of these templates.
template <class SynapseType>
struct synapse_parameters;

template <class SynapseType>
struct shared_synapse_parameters;

}  // namespace ryn::synapse_traits
