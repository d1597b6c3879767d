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
#include "base_framework/callable_owner.h"
#include "base_framework/input_channel_map.h"
#include "core/active_runs.h"
#include "core/python_run.h"
#include "core/run_method.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::UID;
using ryn::core::messaging::SpikeMessage;
using ryn::core::messaging::SynapticImpactMessage;
using ryn::framework::ModelExecutor;

std::shared_ptr<ModelExecutor> create_model_executor(framework::Model& model,
                                                     const std::shared_ptr<core::Backend>& backend,
                                                     const bp::dict& input_map) {
    require_backend(backend);
    CallableCells cells;
    auto generators = input_channel_map_from_dict(input_map, cells);
    refuse_if_running_elsewhere(*backend, "ModelExecutor");
    return make_callable_owner<ModelExecutor>(std::move(cells), model, backend,
                                              std::move(generators));
}

// ModelExecutor.start() and start(predicate).
void start_model_executor(PyObject* arguments) {
    ModelExecutor& executor = run_method_instance<ModelExecutor>(arguments, "ModelExecutor.start");
    core::Backend& backend = *executor.get_backend();
    switch (PyTuple_GET_SIZE(arguments)) {
        case 1: {
            // Input generators and observer processors are Python callables.
            const bool has_python_callbacks =
                !executor.get_loader().get_inputs().empty() || !executor.get_observers().empty();
            // The same run as start(), with a pause point before each step.
            run_backend_from_python(backend, has_python_callbacks, "ModelExecutor.start",
                                    [&executor](ActiveRun& run) {
                                        executor.start([&run](core::Step) {
                                            run.pause_point();
                                            return true;
                                        });
                                    });
            break;
        }
        case 2: {
            const BinaryFunction<bool, size_t> predicate(run_method_argument(arguments, 1));
            run_backend_from_python(backend, true, "ModelExecutor.start", [&](ActiveRun& run) {
                executor.start([&](core::Step step) {
                    run.pause_point();
                    return predicate(step);
                });
            });
            break;
        }
        default:
            PyErr_Format(PyExc_TypeError,
                         "ModelExecutor.start takes 0 or 1 run predicate, not %zd.",
                         PyTuple_GET_SIZE(arguments) - 1);
            bp::throw_error_already_set();
    }
}

template <class Message>
void add_executor_observer(bp::back_reference<ModelExecutor&> self, const bp::object& processor,
                           const std::vector<UID>& senders) {
    ModelExecutor& executor = self.get();
    BinaryFunction<void, std::vector<Message>> process_messages(processor);
    if (CallableOwner<ModelExecutor>* owner =
            find_callable_owner<ModelExecutor>(self.source().ptr())) {
        owner->cells.push_back(process_messages.cell());
    }
    executor.add_observer<Message>(std::move(process_messages), senders);
}

framework::io::output::OutputChannel& get_output_channel(ModelExecutor& executor,
                                                         const UID& channel_uid) {
    return executor.get_loader().get_output_channel(channel_uid);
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
            .def("__init__", bp::make_constructor(&create_model_executor),
                 "Construct model executor.")
            .def("stop", &ModelExecutor::stop, "Stop model execution.")
            .def("add_spike_observer", &add_executor_observer<SpikeMessage>,
                 "Add spike observer to model executor.")
            .def("add_impact_observer", &add_executor_observer<SynapticImpactMessage>,
                 "Add impact message observer to model executor.")
            .def("start_learning", &ModelExecutor::start_learning, "Unlock synapse weights.")
            .def("stop_learning", &ModelExecutor::stop_learning, "Lock synapse weights.")
            .def("get_backend", &ModelExecutor::get_backend, "Get reference of backend object.")
            .def("get_output_channel", &get_output_channel, bp::return_internal_reference<>(),
                 "Get output channel reference.");
    show_callables_to_collector<ModelExecutor>(executor_class);
    make_methods_wait_for_runs(executor_class, {"add_spike_observer", "add_impact_observer",
                                                "start_learning", "stop_learning"});
    def_run_method<&start_model_executor>(
        executor_class, "start", "Start model execution.\nStart model execution with a predicate.");
}

}  // namespace ryn::python_framework
