#include <boost/python.hpp>

#include "synapse_traits/synapse_parameter_exports.h"

BOOST_PYTHON_MODULE(_ryn_python_framework_synapse_traits) {
    // Docstrings are the fixed texts alone, without generated signatures.
    const boost::python::docstring_options docstrings(true, false, false);

    ryn::python_framework::export_delta();
    ryn::python_framework::export_resource_stdp_delta();
}
