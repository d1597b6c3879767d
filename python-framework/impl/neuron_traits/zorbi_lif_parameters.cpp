/*
 * Exposes the ZorbiLIF neuron parameter record to Python through export_zorbi_lif, as a class with
 * a default constructor and one property per field. All properties are read-only. Python can
 * create a record holding the C++ defaults and inspect records produced elsewhere, but it cannot
 * change any field.
 */
#include <boost/python.hpp>

#include <ryn/neuron-traits/zorbi_lif_neuron.h>

#include "neuron_traits/neuron_parameter_exports.h"

namespace ryn::python_framework {

// Names no Python base class, so this registration has no order requirement of its own. Any
// exposed function that passes a ZorbiLIF record to or from Python by value needs this class
// registered first.
void export_zorbi_lif() {
    namespace bp = boost::python;
    using Parameters = neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF>;

    // The docstrings describe how the neuron model uses each field, but the binding only reads the
    // members. There is no setter, so assigning to, for example, record.potential from Python
    // raises AttributeError.
    bp::class_<Parameters>("ZorbiLIFNeuronParameters", "Structure for ZorbiLIF neuron parameters",
                           bp::init<>())
        .def_readonly("is_diff", &Parameters::is_diff_,
                      "If `is_diff` flag is set to `true` and neuron potential exceeds one of its "
                      "threshold value, the neuron potential takes the value by which the "
                      "threshold is exceeded.")
        .def_readonly("is_reset", &Parameters::is_reset_,
                      "If `is_reset` flag is set to `true` and neuron potential exceeds its "
                      "threshold value, the neuron potential takes the `potential_reset_value` "
                      "value.")
        .def_readonly("leak_rev", &Parameters::leak_rev_,
                      "If `leak_rev` flag is set to `true`, the `potential_leak` sign "
                      "automatically changes along with the change of the `potential` value sign.")
        .def_readonly("saturate", &Parameters::saturate_,
                      "If `saturate` flag is set to `true` and the neuron potential is less than a "
                      "negative `negative_activation_threshold` value, the neuron potential takes "
                      "the negative `negative_activation_threshold` value.")
        .def_readonly("do_not_save", &Parameters::do_not_save_,
                      "If `do_not_save` flag is set to `false`, the `potential` value is stored "
                      "with each timestamp.")
        .def_readonly("potential", &Parameters::potential_,
                      "The parameter defines the neuron potential value.")
        .def_readonly("activation_threshold", &Parameters::activation_threshold_,
                      "The parameter defines the threshold value of neuron potential, after "
                      "exceeding which a positive spike can be emitted.")
        .def_readonly("negative_activation_threshold", &Parameters::negative_activation_threshold_,
                      "The parameter defines the threshold value of neuron potential, below which "
                      "a negative spike can be emitted.")
        .def_readonly("potential_leak", &Parameters::potential_leak_,
                      "The parameter defines the constant leakage of the neuron potential.")
        .def_readonly("potential_reset_value", &Parameters::potential_reset_value_,
                      "The parameter defines a reset value of the neuron potential after one of "
                      "the thresholds has been exceeded.");
}

}  // namespace ryn::python_framework
