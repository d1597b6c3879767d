#pragma once

#include <cstdint>
#include <limits>

#include <ryn/neuron-traits/neuron_traits.h>

namespace ryn::neuron_traits {

// A neuron model extended with synaptic-resource STDP plasticity.
template <class NeuronType>
struct SynapticResourceSTDPNeuron;

// Inter-spike-interval status of a resource-STDP neuron.
enum class ISIPeriodType : int32_t {
    is_forced = 0,
    period_started = 1,
    period_continued = 2,
    not_in_period = 3,
};

template <class NeuronType>
struct neuron_parameters<SynapticResourceSTDPNeuron<NeuronType>> : neuron_parameters<NeuronType> {
    neuron_parameters() = default;

    // Extends a record of the base model with default resource fields.
    explicit neuron_parameters(const neuron_parameters<NeuronType>& base)
        : neuron_parameters<NeuronType>(base) {}

    float synapse_sum_threshold_coefficient_ = 0.0F;
    uint32_t dopamine_plasticity_time_ = 1;
    float free_synaptic_resource_ = 1.0F;
    float synaptic_resource_threshold_ = std::numeric_limits<float>::max();
    // The resource is divided by the number of synapses plus this coefficient, which sets the
    // number of silent synapses.
    uint32_t resource_drain_coefficient_ = 0;
    float stability_ = 0.0F;
    float stability_change_parameter_ = 0.0F;
    float stability_change_at_isi_ = 0.0F;
    uint32_t isi_max_ = 1;
    float d_h_ = 1.0F;
    ISIPeriodType isi_status_ = ISIPeriodType::not_in_period;
    uint64_t last_step_ = 0;
    uint64_t last_spike_step_ = 0;
    uint64_t first_isi_spike_ = 0;
    bool is_being_forced_ = false;
};

}  // namespace ryn::neuron_traits
