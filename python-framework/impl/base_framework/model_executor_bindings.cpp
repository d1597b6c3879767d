/*
 * Exposes ModelExecutor to Python. Construction checks the backend, converts the input map, and
 * refuses a backend running elsewhere. It then loads the model on the backend's bus and installs
 * the executor in the Python instance with the guard and the generator cells. start runs the
 * backend from Python with either a built-in step callback or a Python predicate. The observer,
 * learning and output-channel methods fetch the held executor and hand their work to its bus, so
 * the instance must have been constructed first.
 */
#include <memory>
#include <utility>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/core/uid.h>
#include <ryn/framework/model.h>
#include <ryn/framework/model_executor.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/binary_function.h"
#include "base_framework/construct_on_bus.h"
#include "base_framework/input_channel_map.h"
#include "base_framework/model_on_bus.h"
#include "base_framework/models_being_loaded.h"
#include "core/active_runs.h"
#include "core/bus_call.h"
#include "core/bus_guard.h"
#include "core/interpreter_state.h"
#include "core/python_held.h"
#include "core/python_run.h"
#include "core/run_method.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::UID;
using ryn::core::messaging::SpikeMessage;
using ryn::core::messaging::SynapticImpactMessage;
using ryn::framework::ModelExecutor;
using Self = bp::back_reference<ModelExecutor&>;

void construct_model_executor(const bp::object& self, framework::Model& model,
                              const std::shared_ptr<core::Backend>& backend,
                              const bp::dict& input_map) {
    // The backend is checked before the input map is converted, so None fails before any callable
    // is wrapped.
    require_backend(backend);
    CallableCells cells;
    auto generators = input_channel_map_from_dict(input_map, cells);
    // Refused early with the interpreter lock, then checked again at 819 on the bus, right before
    // the executor is made.
    refuse_if_running_elsewhere(*backend, "ModelExecutor");
    auto guard = bus_guard_of(*backend);
    load_model_on_bus(
        model, guard,
        [backend, generators = std::move(generators)](framework::Model& taken) mutable {
            refuse_on_bus_if_running_elsewhere(*backend, "ModelExecutor");
            return std::make_unique<ModelExecutor>(taken, backend, std::move(generators));
        },
        install_into(self, guard, std::move(cells)));
}

// ModelExecutor.start() and start(predicate).
void start_model_executor(PyObject* arguments) {
    // The argument tuple holds self at index 0, so a size of 1 is start() and 2 is
    // start(predicate).
    ModelExecutor& executor = run_method_instance<ModelExecutor>(arguments, "ModelExecutor.start");
    core::Backend& backend = *executor.get_backend();
    switch (PyTuple_GET_SIZE(arguments)) {
        case 1:
            // The same run as start(), letting waiting threads in before each step.
            run_backend_from_python(backend, "ModelExecutor.start", [&executor](BusGuard& guard) {
                // This callback always answers true, so it never ends the run by itself; it only
                // lets waiting threads in.
                executor.start([&guard](core::Step) {
                    guard.let_waiting_threads_in();
                    return true;
                });
            });
            break;
        case 2: {
            const BinaryFunction<bool, size_t> predicate(run_method_argument(arguments, 1));
            run_backend_from_python(backend, "ModelExecutor.start",
                                    [&](BusGuard&) { executor.start(predicate); });
            break;
        }
        default:
            // Example: start(p, q) gives a tuple of size 3 and the text "not 2".
            PyErr_Format(PyExc_TypeError,
                         "ModelExecutor.start takes 0 or 1 run predicate, not %zd.",
                         PyTuple_GET_SIZE(arguments) - 1);
            bp::throw_error_already_set();
    }
}

HeldObject<ModelExecutor> python_executor(const Self& self) {
    return held_object<ModelExecutor>(self.source(), "ModelExecutor");
}

template <class Message>
void add_executor_observer(Self self, const bp::object& processor,
                           const std::vector<UID>& senders) {
    const auto executor = python_executor(self);
    BinaryFunction<void, std::vector<Message>> process_messages(processor);
    // The cell is recorded with the executor's held cells before the bus call, so the collector
    // can see and clear the processor.
    executor.held->cells.push_back(process_messages.cell());
    // The lambda holds a copy of the processor that shares its cell, and its own copy of the
    // senders.
    hand_to_bus(executor.held->guard, [executor = executor.object, process_messages, senders] {
        executor->add_observer<Message>(process_messages, senders);
    });
}

void start_learning(Self self) {
    const auto executor = python_executor(self);
    hand_to_bus(executor.held->guard, [executor = executor.object] { executor->start_learning(); });
}

void stop_learning(Self self) {
    const auto executor = python_executor(self);
    hand_to_bus(executor.held->guard, [executor = executor.object] { executor->stop_learning(); });
}

// The channel keeps the executor alive.
void get_output_channel(Self self, const UID& channel_uid) {
    const auto executor = python_executor(self);
    hand_to_bus(
        executor.held->guard,
        [executor = executor.object, channel_uid] {
            // The loader owns the channel; the second callable wraps this pointer without taking
            // ownership.
            return &executor->get_loader().get_output_channel(channel_uid);
        },
        [guard = executor.held->guard,
         owner = bp::extract<std::shared_ptr<ModelExecutor>&>(self.source())()](
            framework::io::output::OutputChannel* channel) {
            return bp::object(std::shared_ptr<framework::io::output::OutputChannel>(
                channel, PythonHeld<framework::io::output::OutputChannel>(guard, owner)));
        });
}

}  // namespace

void export_model_executor() {
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the executor's identity record.
    const bp::object executor_class =
        bp::class_<ModelExecutor, std::shared_ptr<ModelExecutor>, boost::noncopyable>(
            "ModelExecutor",
            "The ModelExecutor class is a definition of an executor that runs the uploaded model "
            "on "
            "the specified backend.",
            bp::no_init)
            .def("__init__", &construct_model_executor, RefusedDuringModelLoad(),
                 "Construct model executor.")
            .def("stop", &ModelExecutor::stop, "Stop model execution.")
            .def("add_spike_observer", &add_executor_observer<SpikeMessage>,
                 "Add spike observer to model executor.")
            .def("add_impact_observer", &add_executor_observer<SynapticImpactMessage>,
                 "Add impact message observer to model executor.")
            .def("start_learning", &start_learning, "Unlock synapse weights.")
            .def("stop_learning", &stop_learning, "Lock synapse weights.")
            .def("get_backend", &ModelExecutor::get_backend, "Get reference of backend object.")
            .def("get_output_channel", &get_output_channel, "Get output channel reference.");
    // Installed on the finished class so that executors and their Python callables can be
    // collected in a cycle.
    show_callables_to_collector<ModelExecutor>(executor_class);
    // stop and get_backend are left out of this list, and start is added separately below.
    make_bus_methods(executor_class, {"__init__", "add_spike_observer", "add_impact_observer",
                                      "start_learning", "stop_learning", "get_output_channel"});
    // start takes the raw argument tuple so that it can accept zero or one predicate.
    def_run_method<&start_model_executor>(
        executor_class, "start", "Start model execution.\nStart model execution with a predicate.");
}

}  // namespace ryn::python_framework
