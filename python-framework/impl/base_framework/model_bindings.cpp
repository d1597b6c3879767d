#include <memory>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/uid.h>
#include <ryn/framework/model.h>
#include <ryn/framework/network.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/entity_uid.h"
#include "base_framework/models_being_loaded.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::Model;
using ryn::framework::Network;

// The Python network is left moved-from: same UID, no populations or projections.
std::shared_ptr<Model> model_constructor(Network& network) {
    return std::make_shared<Model>(std::move(network));
}

Network& get_network_from_model(Model& model) {
    return model.get_network();
}

void set_network_to_model(Model& model, Network& network) {
    // Assigning the model's own network to it would move it onto itself and empty it.
    if (&network != &model.get_network()) {
        model.get_network() = std::move(network);
    }
}

// Channel bindings as a list of (channel UID, entity UID) pairs.
bp::list bindings_to_list(const Model::ChannelBindings& bindings) {
    bp::list pairs;
    for (const auto& [channel_uid, entity_uid] : bindings) {
        pairs.append(bp::make_tuple(channel_uid, entity_uid));
    }
    return pairs;
}

bp::list get_model_input_channels(const Model& model) {
    return bindings_to_list(model.get_input_channels());
}

bp::list get_model_output_channels(const Model& model) {
    return bindings_to_list(model.get_output_channels());
}

}  // namespace

void export_model() {
    const RefusedDuringModelLoad unless_loading;
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the model's identity record.
    bp::class_<Model, std::shared_ptr<Model>>(
        "Model", "The Model class is a definition of a model.", bp::no_init)
        .def("__init__", bp::make_constructor(&model_constructor, unless_loading),
             "Initialize model attributes.")
        .def("add_input_channel", &Model::add_input_channel, unless_loading,
             "Add an input channel to the network.")
        .def("add_output_channel", &Model::add_output_channel, unless_loading,
             "Add an output channel to the network.")
        .def("get_uid", &get_entity_uid<Model>, unless_loading, "Get model UID.")
        .add_property("network",
                      bp::make_function(&get_network_from_model,
                                        bp::return_internal_reference<1, RefusedDuringModelLoad>()),
                      bp::make_function(&set_network_to_model, unless_loading),
                      "Network associated with model.")
        .add_property("input_channels",
                      bp::make_function(&get_model_input_channels, unless_loading),
                      "Return all input channels UIDs.")
        .add_property("output_channels",
                      bp::make_function(&get_model_output_channels, unless_loading),
                      "Return all output channels UIDs.");
}

}  // namespace ryn::python_framework
