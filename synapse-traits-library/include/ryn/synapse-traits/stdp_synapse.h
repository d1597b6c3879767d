#pragma once

#include <ryn/synapse-traits/synapse_traits.h>

namespace ryn::synapse_traits {

// The synapse model SynapseType with spike-timing-dependent plasticity by the rule Rule.
template <template <class> class Rule, class SynapseType>
struct STDP;

template <template <class> class Rule, class SynapseType>
struct synapse_parameters<STDP<Rule, SynapseType>> : synapse_parameters<SynapseType> {
    using RuleType = Rule<SynapseType>;

    RuleType rule_;
};

template <template <class> class Rule, class SynapseType>
struct shared_synapse_parameters<STDP<Rule, SynapseType>> {};

}  // namespace ryn::synapse_traits
