#include <memory>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/core/uid.h>
#include <ryn/framework/model.h>
#include <ryn/framework/model_executor.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/binary_function.h"
#include "base_framework/input_channel_map.h"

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
    return std::make_shared<ModelExecutor>(model, backend, input_channel_map_from_dict(input_map));
}

void start_model_executor(ModelExecutor& executor) {
    executor.start();
}

void start_model_executor_predicate(ModelExecutor& executor, const bp::object& function) {
    executor.start(BinaryFunction<bool, size_t>(function));
}

template <class Message>
void add_executor_observer(ModelExecutor& executor, const bp::object& processor,
                           const std::vector<UID>& senders) {
    executor.add_observer<Message>(BinaryFunction<void, std::vector<Message>>(processor), senders);
}

framework::io::output::OutputChannel& get_output_channel(ModelExecutor& executor,
                                                         const UID& channel_uid) {
    return executor.get_loader().get_output_channel(channel_uid);
}

}  // namespace

void export_model_executor() {
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the executor's identity record.
    bp::class_<ModelExecutor, std::shared_ptr<ModelExecutor>, boost::noncopyable>(
        "ModelExecutor",
        "The ModelExecutor class is a definition of an executor that runs the uploaded model on "
        "the specified backend.",
        bp::no_init)
        .def("__init__", bp::make_constructor(&create_model_executor), "Construct model executor.")
        .def("start", &start_model_executor, "Start model execution.")
        .def("start", &start_model_executor_predicate, "Start model execution with a predicate.")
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
}

}  // namespace ryn::python_framework
