/*
 * Exposes the delta synapse record extended with a synaptic-resource STDP rule. The rule is
 * registered first as its own Python class, then the extended record as a subclass of the delta
 * record, with a rule property that returns the rule object. The order matters because the rule
 * getter converts a Rule reference into a Python object of that class. All fields on both classes
 * are read-only.
 */
#include <boost/python.hpp>

#include <ryn/synapse-traits/delta_synapse.h>
#include <ryn/synapse-traits/stdp_synapse.h>
#include <ryn/synapse-traits/stdp_synaptic_resource_rule.h>

#include "synapse_traits/synapse_parameter_exports.h"

namespace ryn::python_framework {

// Depends on export_delta having run in the same process, because DeltaParameters is named as the
// Python base class and the output_type property converts OutputType values.
void export_resource_stdp_delta() {
    namespace bp = boost::python;
    using synapse_traits::DeltaSynapse;
    using DeltaParameters = synapse_traits::synapse_parameters<DeltaSynapse>;
    using Rule = synapse_traits::STDPSynapticResourceRule<DeltaSynapse>;
    using Parameters = synapse_traits::synapse_parameters<
        synapse_traits::STDP<synapse_traits::STDPSynapticResourceRule, DeltaSynapse>>;

    // The Python name had_contributed maps to the C++ member has_contributed_. A
    // default-constructed rule has resource 0 and weight bounds of 0 and 1.
    bp::class_<Rule>("SynapticResourceSTDPDeltaSynapseRule",
                     "Delta synapse parameters with support of synaptic resource-based STDP.",
                     bp::init<>())
        .def_readonly("synaptic_resource", &Rule::synaptic_resource_,
                      "Synaptic resource that determines synapse weight.")
        .def_readonly("min_weight", &Rule::w_min_, "Minimal weight value.")
        .def_readonly("max_weight", &Rule::w_max_, "Maximal weight value.")
        .def_readonly("d_u", &Rule::d_u_, "Resource decreasing constant.")
        .def_readonly("dopamine_plasticity_period", &Rule::dopamine_plasticity_period_,
                      "Dopamine plasticity period. If a neuron is rewarded during this period, "
                      "then the synapse weight changes.")
        .def_readonly("last_spike_step", &Rule::last_spike_step_,
                      "Step number of when the synapse got a spike last.")
        .def_readonly("had_hebbian_update", &Rule::had_hebbian_update_,
                      "True if the synapse was updated during the current spike sequence.")
        .def_readonly("had_contributed", &Rule::has_contributed_,
                      "True if a postsynaptic neuron had a spike recently after this synapse got "
                      "one.");

    bp::class_<Parameters, bp::bases<DeltaParameters>>(
        "SynapticResourceSTDPDeltaSynapseParameters",
        "Structure for Delta synapse parameters with support of synaptic resource-based STDP.",
        bp::init<>())
        .def_readonly("weight", &Parameters::weight_, weight_docstring)
        .def_readonly("delay", &Parameters::delay_, delay_docstring)
        .def_readonly("output_type", &Parameters::output_type_, output_type_docstring)
        // The rule object refers into this record and keeps its owner alive; it is not a copy.
        .add_property("rule",
                      bp::make_getter(&Parameters::rule_, bp::return_internal_reference<>()),
                      "Structure containing synaptic plasticity parameters.");
}

}  // namespace ryn::python_framework
