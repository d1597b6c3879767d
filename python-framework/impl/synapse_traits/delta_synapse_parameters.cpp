/*
 * Exposes the delta synapse record and the OutputType enumeration to Python. The fields are
 * read-only properties, so the three-argument constructor built from construct_ds_params is the
 * only way to give a new record non-default values from Python.
 */
#include <cstdint>
#include <memory>

#include <boost/python.hpp>

#include <ryn/synapse-traits/delta_synapse.h>
#include <ryn/synapse-traits/output_types.h>

#include "synapse_traits/synapse_parameter_exports.h"

namespace ryn::python_framework {

namespace {

using DeltaParameters = synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>;

// Starts from a default-constructed record and overwrites all three fields. make_constructor makes
// the returned shared pointer the holder of the new Python instance.
std::shared_ptr<DeltaParameters> construct_ds_params(float weight, uint32_t delay,
                                                     synapse_traits::OutputType output_type) {
    auto parameters = std::make_shared<DeltaParameters>();
    parameters->weight_ = weight;
    parameters->delay_ = delay;
    parameters->output_type_ = output_type;
    return parameters;
}

}  // namespace

void export_delta() {
    namespace bp = boost::python;
    using synapse_traits::OutputType;

    // Registered before the class so that reading output_type can convert the stored value into a
    // Python enumeration member.
    bp::enum_<OutputType>("OutputType")
        .value("EXCITATORY", OutputType::EXCITATORY)
        .value("INHIBITORY_CURRENT", OutputType::INHIBITORY_CURRENT)
        .value("INHIBITORY_CONDUCTANCE", OutputType::INHIBITORY_CONDUCTANCE)
        .value("DOPAMINE", OutputType::DOPAMINE)
        .value("BLOCKING", OutputType::BLOCKING);

    bp::class_<DeltaParameters>("DeltaSynapseParameters", "Structure for Delta synapse parameters.",
                                bp::init<>())
        .def("__init__", bp::make_constructor(&construct_ds_params),
             "Initialize Delta synapse parameters.")
        .def_readonly("weight", &DeltaParameters::weight_, weight_docstring)
        .def_readonly("delay", &DeltaParameters::delay_, delay_docstring)
        .def_readonly("output_type", &DeltaParameters::output_type_, output_type_docstring);
}

}  // namespace ryn::python_framework
