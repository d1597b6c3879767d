#pragma once

#include <cstdint>

namespace ryn::synapse_traits {

template <class SynapseType>
struct STDPSynapticResourceRule {
    // The synaptic resource determines the synapse's weight.
    float synaptic_resource_ = 0.0F;
    float w_min_ = 0.0F;
    float w_max_ = 1.0F;
    float d_u_ = 0.0F;
    // When the neuron is rewarded within this period, the synapse's weight changes.
    uint32_t dopamine_plasticity_period_ = 0;
    uint64_t last_spike_step_ = 0;
    // Whether the synapse was updated during the current spike sequence.
    bool had_hebbian_update_ = false;
    // Whether the postsynaptic neuron spiked shortly after this synapse received a spike.
    bool has_contributed_ = false;
};

}  // namespace ryn::synapse_traits
