/*
 * Exposes saving and loading of SONATA networks as free functions; save_network is refused with
 * RuntimeError while its network's model is being loaded, and load_network carries no such policy.
 */
#include <boost/python.hpp>

#include <ryn/framework/sonata/network_io.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/models_being_loaded.h"

namespace ryn::python_framework {

void export_network_io() {
    namespace bp = boost::python;
    bp::def("save_network", &framework::sonata::save_network, RefusedDuringModelLoad(),
            "Save network to disk.");
    bp::def("load_network", &framework::sonata::load_network, "Load network from disk.");
}

}  // namespace ryn::python_framework
