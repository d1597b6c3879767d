/*
 * Exposes the DUDAVE neuron's parameter record to Python as a class whose fields can be read but
 * not set. The neuron-traits module calls export_dudave at import, before
 * export_resource_stdp_dudave, whose class takes this one as its Python base. Swapping those two
 * calls would leave that base class unregistered when the derived class is declared. Values
 * normally come from records built in C++. A record made in Python through the default constructor
 * holds only the record's default-initialised values and cannot be changed afterwards.
 */
#include <boost/python.hpp>

#include <ryn/neuron-traits/dudave_neuron.h>

#include "neuron_traits/neuron_parameter_exports.h"

namespace ryn::python_framework {

// Registers one class in whatever module scope is current when it runs. Here that scope is the
// neuron-traits module, whose initialiser has already turned off generated signatures, so each
// docstring below appears as its fixed text alone.
void export_dudave() {
    namespace bp = boost::python;
    using Parameters = neuron_traits::neuron_parameters<neuron_traits::DUDAVENeuron>;

    // Every field uses def_readonly. A read returns the member converted to a Python object, and
    // an assignment such as params.potential = 0 raises AttributeError, so parameter values change
    // only on the C++ side. The class defines no comparison and no string conversion, so == falls
    // back to object identity and str() gives the default representation. Adding a field of the
    // record to Python takes one more def_readonly entry with the member pointer. Making a field
    // writable means switching it to def_readwrite.
    bp::class_<Parameters>("DUDAVENeuronParameters", "Structure for DUDAVE neuron parameters",
                           bp::init<>())
        .def_readonly("n_time_steps_since_last_firing",
                      &Parameters::n_time_steps_since_last_firing_,
                      "The parameter defines a number of network steps since the last spike.")
        .def_readonly("activation_threshold", &Parameters::activation_threshold_,
                      "The parameter defines a threshold for membrane potential.")
        .def_readonly("dynamic_threshold", &Parameters::dynamic_threshold_,
                      "The parameter defines a dynamic threshold for membrane potential after "
                      "reaching which a neuron generates a spike.")
        .def_readonly("threshold_decay", &Parameters::threshold_decay_,
                      "The parameter defines a time constant during which the `dynamic_threshold_` "
                      "parameter tends to its base value if nothing happens.")
        .def_readonly("threshold_increment", &Parameters::threshold_increment_,
                      "The parameter defines a value that increases the `dynamic_threshold` value "
                      "if a neuron generates a spike.")
        .def_readonly("postsynaptic_trace", &Parameters::postsynaptic_trace_,
                      "The parameter defines a threshold after reaching which a neuron generates "
                      "spikes.")
        .def_readonly("postsynaptic_trace_decay", &Parameters::postsynaptic_trace_decay_,
                      "The parameter defines a time constant during which the `postsynaptic_trace` "
                      "parameter tends to zero if nothing happens.")
        .def_readonly("postsynaptic_trace_increment", &Parameters::postsynaptic_trace_increment_,
                      "The parameter defines a value that increases the `postsynaptic_trace` value "
                      "if a neuron generates a spike.")
        .def_readonly("inhibitory_conductance", &Parameters::inhibitory_conductance_,
                      "The parameter defines speed with which a potential tends to the "
                      "`reversal_inhibitory_potential` value.")
        .def_readonly("inhibitory_conductance_decay", &Parameters::inhibitory_conductance_decay_,
                      "The parameter defines a time constant during which the "
                      "`inhibitory_conductance` value decreases.")
        .def_readonly("potential", &Parameters::potential_,
                      "The parameter defines the current membrane potential.")
        .def_readonly("pre_impact_potential", &Parameters::pre_impact_potential_,
                      "This parameter is used if there was a blocking signal. If used, all "
                      "potential changes due to synapses are ignored.")
        .def_readonly("potential_decay", &Parameters::potential_decay_,
                      "The parameter defines a time constant during which the `potential` value "
                      "tends to zero.")
        .def_readonly("bursting_phase", &Parameters::bursting_phase_,
                      "The parameter defines a counter for the `bursting_period` value.")
        .def_readonly("bursting_period", &Parameters::bursting_period_,
                      "The parameter defines a number of network steps after reaching which a "
                      "neuron generates a spike.")
        .def_readonly("reflexive_weight", &Parameters::reflexive_weight_,
                      "The parameter defines a value that increases the membrane potential after "
                      "a neuron generates a spike.")
        .def_readonly("reversal_inhibitory_potential", &Parameters::reversal_inhibitory_potential_,
                      "The parameter takes the default value of `reversal_inhibitory_potential` "
                      "defined for a DUDAVE neuron.")
        .def_readonly("absolute_refractory_period", &Parameters::absolute_refractory_period_,
                      "The parameter defines a minimum number of network steps before a neuron "
                      "can generate the next spike.")
        .def_readonly("potential_reset_value", &Parameters::potential_reset_value_,
                      "The parameter defines a potential value after a neuron generates a spike.")
        .def_readonly("min_potential", &Parameters::min_potential_,
                      "The parameter takes the default value of `min_potential` defined for a "
                      "DUDAVE neuron.")
        .def_readonly("total_blocking_period", &Parameters::total_blocking_period_,
                      "The parameter defines the number of network execution steps, during which "
                      "the neuron activity is totally blocked.")
        .def_readonly("dopamine_value", &Parameters::dopamine_value_,
                      "The parameter defines a dopamine value used to sum up all incoming "
                      "dopamine synapse impacts.");
}

}  // namespace ryn::python_framework
