/*
 * Exposes the framework's network to Python as Network, held through a shared pointer, with
 * populations and projections passed in and out as variants. Each method and both count properties
 * carry RefusedDuringModelLoad, so while the network's model is being loaded every such call
 * raises RuntimeError; only the constructors go without it. The two range methods return iterator
 * objects that keep the Python network alive and are registered as classes nested in Network.
 */
#include <memory>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/population.h>
#include <ryn/core/projection.h>
#include <ryn/core/uid.h>
#include <ryn/framework/network.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/entity_uid.h"
#include "base_framework/models_being_loaded.h"
#include "base_framework/network_range_iterator.h"
#include "base_framework/variant_to_python.h"
#include "core/aligned_conversion_storage.h"
#include "core/make_handler.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::UID;
using ryn::framework::Network;

// The entity arrives as a copy of the Python object's; later changes to that object do not
// reach the network.
void network_add_population_variant(Network& network, core::AllPopulationsVariant population) {
    // The variant is moved into the network, so the copy made from the Python argument is consumed
    // here.
    network.add_population(std::move(population));
}

void network_add_projection_variant(Network& network, core::AllProjectionsVariant projection) {
    network.add_projection(std::move(projection));
}

core::AllPopulationsVariant network_get_population_variant(Network& network,
                                                           const UID& population_uid) {
    // The returned variant becomes a new Python object holding a copy of the entity, so changing
    // it in Python does not change the network.
    return network.get_population(population_uid);
}

core::AllProjectionsVariant network_get_projection_variant(Network& network,
                                                           const UID& projection_uid) {
    return network.get_projection(projection_uid);
}

}  // namespace

void export_network() {
    // Without these conversions get_population and get_projection could not hand their variants to
    // Python; an alternative without a Python class raises TypeError when converted.
    variant_to_python<core::AllPopulationsVariant>::register_conversion();
    variant_to_python<core::AllProjectionsVariant>::register_conversion();

    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the network's identity record.
    bp::class_<Network, std::shared_ptr<Network>> network_class(
        "Network",
        "The Network class is a definition of a neural network that contains populations and "
        "projections.",
        bp::init<>());
    // A single policy object serves every method; the properties wrap their getters with
    // make_function so that reads of the counts are refused too.
    const RefusedDuringModelLoad unless_loading;
    // The constructors carry no policy, since a network being constructed is not the network of a
    // model being loaded.
    network_class.def(bp::init<const UID&>())
        .def("add_projection", &network_add_projection_variant, unless_loading,
             "Add a projection to the network.")
        .def("add_population", &network_add_population_variant, unless_loading,
             "Add a population to the network.")
        .def("get_population", &network_get_population_variant, unless_loading,
             "Get a population with the given UID from the network.")
        .def("get_projection", &network_get_projection_variant, unless_loading,
             "Get a projection with the given UID from the network.")
        .def("remove_population", &Network::remove_population, unless_loading,
             "Remove a population with the given UID from the network.")
        .def("remove_projection", &Network::remove_projection, unless_loading,
             "Remove a projection with the given UID from the network.")
        .add_property("populations_count",
                      bp::make_function(&Network::populations_count, unless_loading),
                      "Count populations in the network.")
        .add_property("projections_count",
                      bp::make_function(&Network::projections_count, unless_loading),
                      "Count projections in the network.")
        .def("get_uid", &get_entity_uid<Network>, unless_loading, "Get network UID.")
        .def(
            "populations_range",
            make_handler([](const bp::object& network) { return PopulationRangeIterator(network); },
                         unless_loading),
            "Get populations range.")
        .def(
            "projections_range",
            make_handler([](const bp::object& network) { return ProjectionRangeIterator(network); },
                         unless_loading),
            "Get projections range.");

    // The scope lasts to the end of the function, so both iterator classes are created as
    // attributes of Network, for example Network.population_iterator.
    const bp::scope within_class(network_class);
    PopulationRangeIterator::register_class("population_iterator");
    ProjectionRangeIterator::register_class("projection_iterator");
}

}  // namespace ryn::python_framework
