#include <filesystem>
#include <string>

#include <boost/python.hpp>

#include "base_framework/base_framework_exports.h"
#include "core/variant_converters.h"

// The identifiers, backends, endpoints, messages, populations and projections that cross this
// module's boundary are converted by the core module's registrations; only the record and variant
// conversions are repeated here, so that they exist whichever module came first.
BOOST_PYTHON_MODULE(_ryn_python_framework_base_framework) {
    namespace bp = boost::python;
    using namespace ryn::python_framework;

    // Docstrings are the fixed texts alone, without generated signatures.
    const bp::docstring_options docstrings(true, false, false);

    bp::implicitly_convertible<std::string, std::filesystem::path>();
    instance_populations_converters();
    instance_projections_converters();

    export_input_channel();
    export_model();
    export_model_executor();
    export_model_loader();
    export_network();
    export_network_io();
    export_observers();
    export_output_channel();
}
