/*
 * Specializes neuron_parameters for the DUDAVENeuron tag as an aggregate of per-neuron fields,
 * each with a default value.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include <ryn/neuron-traits/neuron_traits.h>

namespace ryn::neuron_traits {

// Only a declaration is needed, because the tag serves solely as the key of the specialization
// below.
struct DUDAVENeuron;

template <>
struct neuron_parameters<DUDAVENeuron> {
    // Starts at the largest size_t, and total_blocking_period_ starts at the largest int64_t.
    size_t n_time_steps_since_last_firing_ = std::numeric_limits<size_t>::max();
    double activation_threshold_ = 1.0;
    double additional_threshold_ = 0.0;
    double dynamic_threshold_ = 0.0;
    double threshold_decay_ = 0.0;
    double threshold_increment_ = 0.0;
    double postsynaptic_trace_ = 0.0;
    double postsynaptic_trace_decay_ = 0.0;
    double postsynaptic_trace_increment_ = 0.0;
    double inhibitory_conductance_ = 0.0;
    double inhibitory_conductance_decay_ = 0.0;
    double potential_ = 0.0;
    // Potential before synaptic impacts, restored after a blocking signal.
    double pre_impact_potential_ = 0.0;
    double potential_decay_ = 0.0;
    uint32_t bursting_phase_ = 0;
    uint32_t bursting_period_ = 0;
    double reflexive_weight_ = 0.0;
    double reversal_inhibitory_potential_ = -0.3;
    uint32_t absolute_refractory_period_ = 0;
    double potential_reset_value_ = 0.0;
    // Defaults are zero except the two maxima, activation_threshold_ at 1.0,
    // reversal_inhibitory_potential_ at -0.3 and this floor at -1e9.
    double min_potential_ = -1.0e9;
    int64_t total_blocking_period_ = std::numeric_limits<int64_t>::max();
    double dopamine_value_ = 0.0;
    double stochastic_stimulation_ = 0.0;
    uint32_t random_number_generator_state_ = 0;
};

}  // namespace ryn::neuron_traits
