#pragma once

#include <tuple>

#include <boost/mp11/list.hpp>

#include <ryn/synapse-traits/delta_synapse.h>
#include <ryn/synapse-traits/stdp_additive_rule.h>
#include <ryn/synapse-traits/stdp_synapse.h>
#include <ryn/synapse-traits/stdp_synaptic_resource_rule.h>

namespace ryn::synapse_traits {

// The order of this list is the order of the projection variant's alternatives.
using AllSynapses = boost::mp11::mp_list<DeltaSynapse, STDP<STDPAdditiveRule, DeltaSynapse>,
                                         STDP<STDPSynapticResourceRule, DeltaSynapse>>;

// Element i names model i of AllSynapses.
inline constexpr std::tuple<const char*, const char*, const char*> synapses_names{
    "DeltaSynapse", "AdditiveSTDPDeltaSynapse", "SynapticResourceSTDPDeltaSynapse"};

}  // namespace ryn::synapse_traits
