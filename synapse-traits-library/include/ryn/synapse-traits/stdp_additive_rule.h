/*
 * Additive STDP rule record: two floats defaulting to 10, plus owned vectors of pre- and
 * postsynaptic spike steps.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace ryn::synapse_traits {

template <class SynapseType>
struct STDPAdditiveRule {
    float tau_plus_ = 10.0F;
    float tau_minus_ = 10.0F;
    std::vector<uint64_t> presynaptic_spike_times_;
    std::vector<uint64_t> postsynaptic_spike_times_;
};

}  // namespace ryn::synapse_traits
