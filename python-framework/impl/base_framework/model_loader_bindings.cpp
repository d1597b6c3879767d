/*
 * Exposes the framework's model loader to Python as ModelLoader, which can only be made through
 * make_model_loader from a backend and a dict of input generators. Loading and channel lookups are
 * handed as work to the backend's bus through the guard kept with the loader. Each of them checks,
 * in the binding body and again in the work, that the backend is not running on another thread. A
 * load takes the model out of its Python object for its whole length, and a channel handed to
 * Python holds its loader so the loader outlives it.
 */
#include <memory>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/uid.h>
#include <ryn/framework/model.h>
#include <ryn/framework/model_loader.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/input_channel_map.h"
#include "base_framework/model_on_bus.h"
#include "base_framework/models_being_loaded.h"
#include "core/active_runs.h"
#include "core/bus_call.h"
#include "core/interpreter_state.h"
#include "core/python_held.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::ModelLoader;
using Self = bp::back_reference<ModelLoader&>;

// The loader is not copyable, so it goes to Python under shared ownership.
std::shared_ptr<ModelLoader> make_model_loader(const std::shared_ptr<core::Backend>& backend,
                                               const bp::dict& i_map) {
    require_backend(backend);
    // The Python callables found in the dict are gathered in cells, which are kept with the loader
    // together with the backend's bus guard.
    CallableCells cells;
    auto generators = input_channel_map_from_dict(i_map, cells);
    return hold_for_python(std::make_unique<ModelLoader>(backend, std::move(generators)),
                           PythonHeld<ModelLoader>(bus_guard_of(*backend), std::move(cells)));
}

HeldObject<ModelLoader> python_loader(const Self& self) {
    return held_object<ModelLoader>(self.source(), "ModelLoader");
}

void load_model(Self self, framework::Model& model) {
    const auto loader = python_loader(self);
    // Raises RuntimeError with the interpreter lock held, before the model is taken out of its
    // Python object; a run can still begin before the work reaches the bus, so the work checks
    // again.
    refuse_if_running_elsewhere(*loader.object->get_backend(), "ModelLoader.load");
    load_model_on_bus(
        model, loader.held->guard,
        [loader = loader.object](framework::Model& taken) {
            refuse_on_bus_if_running_elsewhere(*loader->get_backend(), "ModelLoader.load");
            loader->load(taken);
        },
        ToPython{});
}

// A channel of the loader, for Python: it keeps the loader alive.
template <class Channel, class Find>
void get_channel(const Self& self, Find find) {
    const auto loader = python_loader(self);
    // The owner is taken from the Python object in the body, with the interpreter lock held, and
    // the finish step pairs it with the channel, so a channel kept in Python keeps its loader.
    hand_to_bus(
        loader.held->guard, [loader = loader.object, find] { return &find(*loader); },
        [guard = loader.held->guard,
         owner = bp::extract<std::shared_ptr<ModelLoader>&>(self.source())()](Channel* channel) {
            return bp::object(std::shared_ptr<Channel>(channel, PythonHeld<Channel>(guard, owner)));
        });
}

void get_model_loader_input_channel(Self self, const core::UID& uid) {
    get_channel<framework::io::input::InputChannel>(
        self, [uid](ModelLoader & loader) -> auto& { return loader.get_input_channel(uid); });
}

void get_model_loader_output_channel(Self self, const core::UID& uid) {
    get_channel<framework::io::output::OutputChannel>(
        self, [uid](ModelLoader & loader) -> auto& { return loader.get_output_channel(uid); });
}

}  // namespace

void export_model_loader() {
    // return_internal_reference keeps the loader's Python object alive for as long as the returned
    // inputs or outputs are referenced.
    const auto internal_reference = bp::return_internal_reference<>();
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the loader's identity record.
    const bp::object loader_class =
        bp::class_<ModelLoader, std::shared_ptr<ModelLoader>, boost::noncopyable>(
            "ModelLoader",
            "The ModelLoader class is a definition of a loader that uploads the model to the "
            "specified backend.",
            bp::no_init)
            .def("load", &load_model, RefusedDuringModelLoad(), "Write model to backend.")
            .def("get_inputs", &ModelLoader::get_inputs, internal_reference, "Get input channels.")
            .def("get_outputs", &ModelLoader::get_outputs, internal_reference,
                 "Get output channels.")
            .def("get_input_channel", &get_model_loader_input_channel,
                 "Get input channel reference.")
            .def("get_output_channel", &get_model_loader_output_channel,
                 "Get output channel reference.");
    show_callables_to_collector<ModelLoader>(loader_class);
    // get_inputs and get_outputs are left out: they return internal references directly, without
    // handing work to the bus.
    make_bus_methods(loader_class, {"load", "get_input_channel", "get_output_channel"});

    bp::def("make_model_loader", &make_model_loader, "Create model loader.");
}

}  // namespace ryn::python_framework
