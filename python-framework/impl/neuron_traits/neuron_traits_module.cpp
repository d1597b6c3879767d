#include <boost/python.hpp>

#include "neuron_traits/neuron_parameter_exports.h"

BOOST_PYTHON_MODULE(_ryn_python_framework_neuron_traits) {
    // Docstrings are the fixed texts alone, without generated signatures.
    const boost::python::docstring_options docstrings(true, false, false);

    ryn::python_framework::export_zorbi_lif();
    ryn::python_framework::export_dudave();
    ryn::python_framework::export_resource_stdp_dudave();
}
