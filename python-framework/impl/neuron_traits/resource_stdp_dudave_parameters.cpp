/*
 * Registers with Boost.Python the DUDAVE neuron record extended for synaptic-resource STDP, along
 * with the ISIPeriodType enumeration that its isi_status field uses. export_resource_stdp_dudave
 * creates the enumeration first. It then creates the record class as a subclass of the plain
 * DUDAVE record, so Python also sees the base record's members on it. Every added field is exposed
 * read-write, so Python code can inspect and set both the neuron state and its plasticity
 * settings.
 */
#include <boost/python.hpp>

#include <ryn/neuron-traits/dudave_neuron.h>
#include <ryn/neuron-traits/synaptic_resource_stdp_neuron.h>

#include "neuron_traits/neuron_parameter_exports.h"

namespace ryn::python_framework {

// Must run after the plain DUDAVE record class is registered in the same Python process.
// Boost.Python looks up the base named in bp::bases when class_ is built, and raises an error if
// that base has no wrapper yet.
void export_resource_stdp_dudave() {
    namespace bp = boost::python;
    using neuron_traits::ISIPeriodType;
    using BaseParameters = neuron_traits::neuron_parameters<neuron_traits::DUDAVENeuron>;
    using Parameters = neuron_traits::neuron_parameters<
        neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::DUDAVENeuron>>;

    // Without a Python form of the status type, reading `isi_status` would fail; the enumeration
    // is the smallest form that keeps the property readable and writable with checked values.
    bp::enum_<ISIPeriodType>("ISIPeriodType")
        .value("is_forced", ISIPeriodType::is_forced)
        .value("period_started", ISIPeriodType::period_started)
        .value("period_continued", ISIPeriodType::period_continued)
        .value("not_in_period", ISIPeriodType::not_in_period);

    // Only a no-argument constructor is offered, so a new record starts from its C++ default
    // member values and its fields are set afterwards. Each read-write property reads and writes
    // the member of the wrapped object in place.
    bp::class_<Parameters, bp::bases<BaseParameters>>(
        "SynapticResourceSTDPDUDAVENeuronParameters",
        "Structure for DUDAVE neuron parameters with support of synaptic resource-based STDP.",
        bp::init<>())
        .def_readwrite("dopamine_plasticity_time", &Parameters::dopamine_plasticity_time_,
                       "Time parameter for dopamine plasticity.")
        .def_readwrite("free_synaptic_resource", &Parameters::free_synaptic_resource_,
                       "Free synaptic resource.")
        .def_readwrite("synaptic_resource_threshold", &Parameters::synaptic_resource_threshold_,
                       "Synaptic resource threshold value.")
        .def_readwrite("resource_drain_coefficient", &Parameters::resource_drain_coefficient_,
                       "Synaptic resource divided by `number of synapses + resource drain "
                       "coefficient`. The parameter value defines the number of silent synapses.")
        .def_readwrite("stability", &Parameters::stability_,
                       "Dynamic synapse attribute for stability.")
        .def_readwrite("stability_change_parameter", &Parameters::stability_change_parameter_,
                       "The parameter defines the stability fluctuation value.")
        .def_readwrite("stability_change_at_isi", &Parameters::stability_change_at_isi_,
                       "This value is added to stability at the beginning of each ISI period.")
        .def_readwrite("isi_max", &Parameters::isi_max_, "Time between spikes in the ISI period.")
        .def_readwrite("d_h", &Parameters::d_h_, "Hebbian plasticity value.")
        .def_readwrite("isi_status", &Parameters::isi_status_, "ISI period status.")
        .def_readwrite("last_step", &Parameters::last_step_, "Last non-forced spike step.")
        .def_readwrite("first_isi_spike", &Parameters::first_isi_spike_,
                       "Step of the last unforced spike. Used to update the dopamine value.")
        .def_readwrite("is_being_forced", &Parameters::is_being_forced_,
                       "`true` if a neuron receives a forced synaptic signal.");
}

}  // namespace ryn::python_framework
