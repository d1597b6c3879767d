#include <memory>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/uid.h>
#include <ryn/framework/model_loader.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/callable_owner.h"
#include "base_framework/input_channel_map.h"
#include "core/active_runs.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::ModelLoader;

// The loader is not copyable, so it goes to Python under shared ownership.
std::shared_ptr<ModelLoader> make_model_loader(const std::shared_ptr<core::Backend>& backend,
                                               const bp::dict& i_map) {
    require_backend(backend);
    CallableCells cells;
    auto generators = input_channel_map_from_dict(i_map, cells);
    return make_callable_owner<ModelLoader>(std::move(cells), backend, std::move(generators));
}

void load_model(ModelLoader& loader, framework::Model& model) {
    refuse_if_running_elsewhere(*loader.get_backend(), "ModelLoader.load");
    loader.load(model);
}

framework::io::input::InputChannel& get_model_loader_input_channel(ModelLoader& loader,
                                                                   const core::UID& uid) {
    return loader.get_input_channel(uid);
}

framework::io::output::OutputChannel& get_model_loader_output_channel(ModelLoader& loader,
                                                                      const core::UID& uid) {
    return loader.get_output_channel(uid);
}

}  // namespace

void export_model_loader() {
    const auto internal_reference = bp::return_internal_reference<>();
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the loader's identity record.
    const bp::object loader_class =
        bp::class_<ModelLoader, std::shared_ptr<ModelLoader>, boost::noncopyable>(
            "ModelLoader",
            "The ModelLoader class is a definition of a loader that uploads the model to the "
            "specified backend.",
            bp::no_init)
            .def("load", &load_model, "Write model to backend.")
            .def("get_inputs", &ModelLoader::get_inputs, internal_reference, "Get input channels.")
            .def("get_outputs", &ModelLoader::get_outputs, internal_reference,
                 "Get output channels.")
            .def("get_input_channel", &get_model_loader_input_channel, internal_reference,
                 "Get input channel reference.")
            .def("get_output_channel", &get_model_loader_output_channel, internal_reference,
                 "Get output channel reference.");
    show_callables_to_collector<ModelLoader>(loader_class);

    bp::def("make_model_loader", &make_model_loader, "Create model loader.");
}

}  // namespace ryn::python_framework
