/*
 * Exposes the synaptic impact record, its list class and the message that carries the impacts from
 * a projection toward a population. The plain fields of SynapticImpact and the is_forcing flag are
 * read and assigned directly. The header, the two population UIDs and the impacts are read through
 * the shared field-reference getter. Each of their setters replaces the whole field with a copy
 * converted from the assigned Python value.
 */
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/messaging/synaptic_impact_message.h>

#include "core/core_exports.h"
#include "core/owner_reference.h"
#include "core/record_list.h"

namespace ryn::python_framework {

void export_synaptic_impact() {
    namespace bp = boost::python;
    using ryn::core::messaging::SynapticImpact;
    using ryn::core::messaging::SynapticImpactMessage;

    // Only the default constructor exists, so a Python impact starts empty and is filled field by
    // field, for example impact.impact_value = 0.5 followed by impact.connection_index = 3.
    bp::class_<SynapticImpact>("SynapticImpact",
                               "Structure that contains the synaptic impact value and indexes of "
                               "presynaptic and postsynaptic neurons.",
                               bp::init<>())
        .def_readwrite("connection_index", &SynapticImpact::connection_index_,
                       "Index of the population synapse.")
        .def_readwrite("impact_value", &SynapticImpact::impact_value_,
                       "Value used to change neuron membrane potential.")
        .def_readwrite("synapse_type", &SynapticImpact::synapse_type_,
                       "Synapse type that might define the value role inside the neuron function.")
        .def_readwrite("presynaptic_neuron_index", &SynapticImpact::presynaptic_neuron_index_,
                       "Index of the presynaptic neuron connected to the synapse.")
        .def_readwrite("postsynaptic_neuron_index", &SynapticImpact::postsynaptic_neuron_index_,
                       "Index of the postsynaptic neuron connected to the synapse.");

    // The impacts of a message reach Python as a list class, as spike indexes do.
    export_record_list<std::vector<SynapticImpact>>("SynapticImpacts", "impact");

    // Assigning to impacts, header or either UID copies the converted value into the message, so
    // later changes to the Python object that was assigned do not reach the message. Only the
    // default constructor is offered, so a message is also built empty and then filled.
    bp::class_<SynapticImpactMessage>("SynapticImpactMessage",
                                      "Structure of the synaptic impact message.", bp::init<>())
        .add_property("header", field_reference_getter(&SynapticImpactMessage::header_),
                      bp::make_setter(&SynapticImpactMessage::header_), "Message header.")
        .add_property("presynaptic_population_uid",
                      field_reference_getter(&SynapticImpactMessage::presynaptic_population_uid_),
                      bp::make_setter(&SynapticImpactMessage::presynaptic_population_uid_),
                      "UID of the population that sends spikes to the projection.")
        .add_property("postsynaptic_population_uid",
                      field_reference_getter(&SynapticImpactMessage::postsynaptic_population_uid_),
                      bp::make_setter(&SynapticImpactMessage::postsynaptic_population_uid_),
                      "UID of the population that receives impacts from the projection.")
        .add_property("impacts", field_reference_getter(&SynapticImpactMessage::impacts_),
                      bp::make_setter(&SynapticImpactMessage::impacts_), "Impact values.")
        .def_readwrite("is_forcing", &SynapticImpactMessage::is_forcing_,
                       "Boolean value that defines whether the signal is from a projection without "
                       "plasticity.");
}

}  // namespace ryn::python_framework
