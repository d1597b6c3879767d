/*
 * Lists, for each neuron and synapse record type the network files hold, the fields that are saved
 * and the dataset name of each; network_io walks these lists to write and read one column per
 * field. Each overload is chosen by a requires clause on the exact record type, with or without
 * const, and the visit order sets the order in which write_columns and read_columns handle the
 * columns.
 */
#pragma once

#include <ryn/neuron-traits/all_traits.h>
#include <ryn/synapse-traits/all_traits.h>

#include <type_traits>

// Every field of every neuron and synapse record, with the name of its column in the network
// files. `visit(name, field)` is called once per field, in record order; Record may be const.
namespace ryn::framework::sonata {

// Adding, removing or renaming a field here changes the file layout: older files then hold
// datasets that check_no_other_datasets refuses, or lack ones that read_columns needs. Each field
// must be a scalar that Stored and native_type handle, or a std::vector<uint64_t>.
template <class Record, class Visitor>
requires std::is_same_v<std::remove_const_t<Record>,
                        neuron_traits::neuron_parameters<neuron_traits::DUDAVENeuron>>
void visit_fields(Record& r, Visitor&& visit) {
    visit("n_time_steps_since_last_firing", r.n_time_steps_since_last_firing_);
    visit("activation_threshold", r.activation_threshold_);
    visit("additional_threshold", r.additional_threshold_);
    visit("dynamic_threshold", r.dynamic_threshold_);
    visit("threshold_decay", r.threshold_decay_);
    visit("threshold_increment", r.threshold_increment_);
    visit("postsynaptic_trace", r.postsynaptic_trace_);
    visit("postsynaptic_trace_decay", r.postsynaptic_trace_decay_);
    visit("postsynaptic_trace_increment", r.postsynaptic_trace_increment_);
    visit("inhibitory_conductance", r.inhibitory_conductance_);
    visit("inhibitory_conductance_decay", r.inhibitory_conductance_decay_);
    visit("potential", r.potential_);
    visit("pre_impact_potential", r.pre_impact_potential_);
    visit("potential_decay", r.potential_decay_);
    visit("bursting_phase", r.bursting_phase_);
    visit("bursting_period", r.bursting_period_);
    visit("reflexive_weight", r.reflexive_weight_);
    visit("reversal_inhibitory_potential", r.reversal_inhibitory_potential_);
    visit("absolute_refractory_period", r.absolute_refractory_period_);
    visit("potential_reset_value", r.potential_reset_value_);
    visit("min_potential", r.min_potential_);
    visit("total_blocking_period", r.total_blocking_period_);
    visit("dopamine_value", r.dopamine_value_);
    visit("stochastic_stimulation", r.stochastic_stimulation_);
    visit("random_number_generator_state", r.random_number_generator_state_);
}

template <class Record, class Visitor>
requires std::is_same_v<std::remove_const_t<Record>,
                        neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF>>
void visit_fields(Record& r, Visitor&& visit) {
    visit("is_diff", r.is_diff_);
    visit("is_reset", r.is_reset_);
    visit("leak_rev", r.leak_rev_);
    visit("saturate", r.saturate_);
    visit("do_not_save", r.do_not_save_);
    visit("potential", r.potential_);
    visit("activation_threshold", r.activation_threshold_);
    visit("negative_activation_threshold", r.negative_activation_threshold_);
    visit("potential_leak", r.potential_leak_);
    visit("potential_reset_value", r.potential_reset_value_);
}

// Shared by both resource neuron records: the base model's fields come first under their base
// names, then the resource fields. BaseRef carries Record's constness over, so a const record
// visits const fields.
template <class Base, class Record, class Visitor>
void visit_resource_fields(Record& r, Visitor&& visit) {
    using BaseRecord = neuron_traits::neuron_parameters<Base>;
    using BaseRef = std::conditional_t<std::is_const_v<Record>, const BaseRecord, BaseRecord>;
    // The cast to the base record is what selects the base model's overload, since every requires
    // clause matches only its exact type.
    visit_fields(static_cast<BaseRef&>(r), visit);
    visit("synapse_sum_threshold_coefficient", r.synapse_sum_threshold_coefficient_);
    visit("dopamine_plasticity_time", r.dopamine_plasticity_time_);
    visit("free_synaptic_resource", r.free_synaptic_resource_);
    visit("synaptic_resource_threshold", r.synaptic_resource_threshold_);
    visit("resource_drain_coefficient", r.resource_drain_coefficient_);
    visit("stability", r.stability_);
    visit("stability_change_parameter", r.stability_change_parameter_);
    visit("stability_change_at_isi", r.stability_change_at_isi_);
    visit("isi_max", r.isi_max_);
    visit("d_h", r.d_h_);
    visit("isi_status", r.isi_status_);
    visit("last_step", r.last_step_);
    visit("last_spike_step", r.last_spike_step_);
    visit("first_isi_spike", r.first_isi_spike_);
    visit("is_being_forced", r.is_being_forced_);
}

template <class Record, class Visitor>
requires std::is_same_v<std::remove_const_t<Record>,
                        neuron_traits::neuron_parameters<
                            neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::DUDAVENeuron>>>
void visit_fields(Record& r, Visitor&& visit) {
    // Same columns as a plain DUDAVENeuron record followed by the resource columns, so this
    // model's group "0" holds every dataset of the plain one and more.
    visit_resource_fields<neuron_traits::DUDAVENeuron>(r, visit);
}

template <class Record, class Visitor>
requires std::is_same_v<std::remove_const_t<Record>,
                        neuron_traits::neuron_parameters<
                            neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::ZorbiLIF>>>
void visit_fields(Record& r, Visitor&& visit) {
    visit_resource_fields<neuron_traits::ZorbiLIF>(r, visit);
}

// Synapse records: the delta part first, with SONATA's own names for weight and delay.
template <class Record, class Visitor>
void visit_delta_fields(Record& r, Visitor&& visit) {
    // Every synapse record starts with these three columns.
    visit("syn_weight", r.weight_);
    visit("delay", r.delay_);
    visit("output_type", r.output_type_);
}

template <class Record, class Visitor>
requires std::is_same_v<std::remove_const_t<Record>,
                        synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>>
void visit_fields(Record& r, Visitor&& visit) {
    visit_delta_fields(r, visit);
}

template <class Record, class Visitor>
requires std::is_same_v<std::remove_const_t<Record>,
                        synapse_traits::synapse_parameters<synapse_traits::STDP<
                            synapse_traits::STDPAdditiveRule, synapse_traits::DeltaSynapse>>>
void visit_fields(Record& r, Visitor&& visit) {
    visit_delta_fields(r, visit);
    visit("tau_plus", r.rule_.tau_plus_);
    visit("tau_minus", r.rule_.tau_minus_);
    // A std::vector<uint64_t> field here is stored as two datasets, its values and "<name>_count",
    // and dataset_names expects both for this model.
    visit("presynaptic_spike_times", r.rule_.presynaptic_spike_times_);
    visit("postsynaptic_spike_times", r.rule_.postsynaptic_spike_times_);
}

template <class Record, class Visitor>
requires std::is_same_v<
    std::remove_const_t<Record>,
    synapse_traits::synapse_parameters<synapse_traits::STDP<
        synapse_traits::STDPSynapticResourceRule, synapse_traits::DeltaSynapse>>>
void visit_fields(Record& r, Visitor&& visit) {
    visit_delta_fields(r, visit);
    visit("synaptic_resource", r.rule_.synaptic_resource_);
    visit("w_min", r.rule_.w_min_);
    visit("w_max", r.rule_.w_max_);
    visit("d_u", r.rule_.d_u_);
    visit("dopamine_plasticity_period", r.rule_.dopamine_plasticity_period_);
    // Shares its column name with a resource neuron field; the two never meet, since neuron and
    // synapse records go to groups in different files.
    visit("last_spike_step", r.rule_.last_spike_step_);
    visit("had_hebbian_update", r.rule_.had_hebbian_update_);
    visit("has_contributed", r.rule_.has_contributed_);
}

}  // namespace ryn::framework::sonata
