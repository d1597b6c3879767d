/*
 * Exposes plug-in backends to Python as the class Backend, whose instances are only made on the
 * library side and held through shared pointers. Methods that touch the backend read their Python
 * arguments into C++ values first and hand the C++ work to the backend's bus. `make_bus_methods`
 * then gives those methods the entry that runs the work under the bus guard without the
 * interpreter lock. `start` instead goes through the run-method machinery, which steps the backend
 * on its bus.
 */
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/core.h>

#include "core/active_runs.h"
#include "core/aligned_conversion_storage.h"
#include "core/argument_checks.h"
#include "core/bus_call.h"
#include "core/bus_guard.h"
#include "core/core_exports.h"
#include "core/interpreter_lock.h"
#include "core/interpreter_state.h"
#include "core/make_handler.h"
#include "core/message_class.h"
#include "core/python_held.h"
#include "core/python_iterable.h"
#include "core/python_run.h"
#include "core/run_method.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::Backend;
using ryn::core::Step;
using ryn::core::UID;

// The class under which Python sees ryn::core::Backend; backends themselves come from plug-ins.
struct BackendWrapper : Backend, bp::wrapper<Backend> {};

// Calls a Python run predicate with the step number; None and integers count by their truth.
Backend::RunPredicate make_run_predicate(const bp::object& predicate) {
    // The predicate is captured by reference, so the caller's object must outlive every call the
    // backend makes to it.
    return [&predicate](Step step) {
        // Whatever the callable returns goes through bp::extract<bool>, so an object without a
        // conversion to bool raises instead of deciding the step.
        return call_into_python([&] { return bp::extract<bool>(predicate(step))(); });
    };
}

// Backend.start(), start(predicate) and start(pre_step, post_step).
void start_backend(PyObject* arguments) {
    // The argument tuple includes the instance, so its size is one more than the number of
    // predicates: start(p) gives 2.
    Backend& backend = run_method_instance<Backend>(arguments, "Backend.start");
    switch (PyTuple_GET_SIZE(arguments)) {
        case 1:
            // The same loop as start(), letting waiting threads in before each step.
            run_backend_from_python(backend, "Backend.start", [&backend](BusGuard& guard) {
                backend.start(
                    [&guard](Step) {
                        // When threads wait for the bus, the run hands them the guard and queues
                        // behind them; otherwise it costs one atomic load per step.
                        guard.let_waiting_threads_in();
                        return true;
                    },
                    Backend::RunPredicate{});
            });
            break;
        case 2: {
            const bp::object predicate = run_method_argument(arguments, 1);
            // Only the guard-less form of the loop: the user predicate runs instead of letting
            // waiting threads in between steps.
            run_backend_from_python(backend, "Backend.start", [&](BusGuard&) {
                backend.start(make_run_predicate(predicate));
            });
            break;
        }
        case 3: {
            const bp::object pre_step = run_method_argument(arguments, 1);
            const bp::object post_step = run_method_argument(arguments, 2);
            run_backend_from_python(backend, "Backend.start", [&](BusGuard&) {
                backend.start(make_run_predicate(pre_step), make_run_predicate(post_step));
            });
            break;
        }
        default:
            // The count excludes the instance: start(a, b, c) gives a tuple of 4 and reports 3.
            PyErr_Format(PyExc_TypeError, "Backend.start takes 0, 1 or 2 run predicates, not %zd.",
                         PyTuple_GET_SIZE(arguments) - 1);
            bp::throw_error_already_set();
    }
}

// Each element is converted as the iterator advances, so an element that does not convert raises
// here, before any work is handed to the bus.
template <class Variant>
std::vector<Variant> list_to_variants(const bp::list& entities) {
    return std::vector<Variant>(bp::stl_input_iterator<Variant>(entities),
                                bp::stl_input_iterator<Variant>());
}

// Hands `work`, which changes the backend, to the backend's bus, unless the backend runs on
// another thread.
template <class Work>
void change_backend(Backend& backend, const char* call, Work work) {
    // Refused with the interpreter lock still held, so the error reaches Python without waiting
    // for the guard.
    refuse_if_running_elsewhere(backend, call);
    hand_to_bus(bus_guard_of(backend), [&backend, call, work = std::move(work)] {
        // Checked again with the guard held, since the first check ran before the guard was taken.
        refuse_on_bus_if_running_elsewhere(backend, call);
        work();
    });
}

// The shared pointer that a Python backend object holds (every one comes from the library side).
std::shared_ptr<Backend> shared_backend(bp::back_reference<Backend&> self) {
    // Works only because the Python object holds a shared pointer; the extracted reference is
    // copied into the result.
    return bp::extract<std::shared_ptr<Backend>&>(self.source())();
}

// The backend's own endpoint, for Python: an object that keeps the backend alive.
std::shared_ptr<core::MessageEndpoint> backend_endpoint(bp::back_reference<Backend&> self) {
    Backend& backend = self.get();
    // The second argument is the shared pointer's deleter, which carries the backend's shared
    // pointer, so the endpoint's control block keeps the backend alive.
    return {&backend.get_message_endpoint(),
            PythonHeld<core::MessageEndpoint>(bus_guard_of(backend), shared_backend(self))};
}

}  // namespace

void register_backend_to_python() {
    // Lets C++ functions that return std::shared_ptr<Backend>, such as BackendLoader.load, hand
    // back a Python Backend.
    bp::register_ptr_to_python<std::shared_ptr<Backend>>();
}

void export_backend() {
    // No constructor is exposed; the class object is kept for the bus and run methods attached
    // after the definitions.
    const bp::object backend_class =
        bp::class_<BackendWrapper, boost::noncopyable>(
            "Backend", "The Backend class is the base class for backends.", bp::no_init)
            .def("load_all_populations",
                 make_handler(
                     [](const std::shared_ptr<Backend>& backend, const bp::list& populations) {
                         // Converted in the body, with the interpreter lock; the bus work only
                         // sees the resulting C++ variants.
                         auto variants = list_to_variants<core::AllPopulationsVariant>(populations);
                         change_backend(*require_instance(backend), "Backend.load_all_populations",
                                        [backend = backend.get(), variants = std::move(variants)] {
                                            backend->load_all_populations(variants);
                                        });
                     }),
                 "Add populations to backend.")
            .def("load_all_projections",
                 make_handler([](Backend& backend, const bp::list& projections) {
                     // The variants are moved into the work, because the work runs after this body
                     // has returned and the list argument is gone.
                     auto variants = list_to_variants<core::AllProjectionsVariant>(projections);
                     change_backend(backend, "Backend.load_all_projections",
                                    [&backend, variants = std::move(variants)] {
                                        backend.load_all_projections(variants);
                                    });
                 }),
                 "Add projections to backend.")
            .def("remove_projections",
                 make_handler([](Backend& backend, const std::vector<UID>& uids) {
                     // The UIDs are copied into the work for the same reason: the argument vector
                     // does not outlive the body.
                     change_backend(backend, "Backend.remove_projections",
                                    [&backend, uids] { backend.remove_projections(uids); });
                 }),
                 "Remove projections with given UIDs from the backend.")
            .def("remove_populations",
                 make_handler([](Backend& backend, const std::vector<UID>& uids) {
                     change_backend(backend, "Backend.remove_populations",
                                    [&backend, uids] { backend.remove_populations(uids); });
                 }),
                 "Remove populations with given UIDs from the backend.")
            .def("get_devices", make_handler([](bp::back_reference<Backend&> self) {
                     // Not passed through change_backend, so no running-elsewhere check is made
                     // before listing devices.
                     Backend& backend = self.get();
                     hand_to_bus(
                         bus_guard_of(backend), [&backend] { return backend.get_devices(); },
                         [owner = shared_backend(self)](
                             std::vector<std::unique_ptr<core::Device>> found) {
                             // Each device holds its backend, so that the plug-in that made the
                             // device stays loaded while Python keeps it.
                             bp::list devices;
                             for (auto& device : found) {
                                 // Ownership moves from the unique pointer to a shared pointer
                                 // whose deleter captures the backend, so releasing the last
                                 // Python reference to a device deletes it before the backend can
                                 // go.
                                 devices.append(bp::object(std::shared_ptr<core::Device>(
                                     device.release(),
                                     [owner](core::Device* released) { delete released; })));
                             }
                             return bp::object(devices);
                         });
                 }))
            .def("select_devices", make_handler([](Backend& backend, const std::set<UID>& uids) {
                     change_backend(backend, "Backend.select_devices",
                                    [&backend, uids] { backend.select_devices(uids); });
                 }),
                 "Select devices on which to run the backend.")
            .def("stop", &Backend::stop, "Stop network execution on the backend.")
            .def("get_step", &Backend::get_step, "Get current step.")
            .def("stop_learning", make_handler([](Backend& backend) {
                     // Handed straight to the bus without the running-elsewhere check that
                     // change_backend makes.
                     hand_to_bus(bus_guard_of(backend), [&backend] { backend.stop_learning(); });
                 }),
                 "Stop learning.")
            .def("start_learning", make_handler([](Backend& backend) {
                     hand_to_bus(bus_guard_of(backend), [&backend] { backend.start_learning(); });
                 }),
                 "Restart learning.")
            .def("subscribe",
                 make_handler([](Backend& backend, const bp::object& message_class,
                                 const UID& receiver, const bp::object& senders) {
                     // The first lambda is called with the message type and its name for a
                     // recognised message class; anything else reaches the second, which raises.
                     dispatch_message_class(
                         message_class,
                         [&](auto message_type, const std::string& name) {
                             using Message = typename decltype(message_type)::type;
                             SPDLOG_TRACE("Backend subscribing to {}...", name);
                             // The senders are read from the Python iterable here, with the
                             // interpreter lock, into a vector that the work keeps by value.
                             hand_to_bus(bus_guard_of(backend),
                                         [&backend, receiver,
                                          senders = py_iterable_to_vector<UID>(senders)] {
                                             backend.subscribe<Message>(receiver, senders);
                                         });
                         },
                         [](const std::string&) { raise_not_a_message_class(); });
                 }),
                 "Subscribe internal endpoint to messages.")
            .def("_init", make_handler([](Backend& backend) {
                     // Initialization, stepping and uninitialization share change_backend, so each
                     // is refused while the backend runs on another thread.
                     change_backend(backend, "Backend._init", [&backend] { backend._init(); });
                 }),
                 "Initialize backend before starting network execution.")
            .def("_step", make_handler([](Backend& backend) {
                     change_backend(backend, "Backend._step", [&backend] { backend._step(); });
                 }),
                 "Make one network execution step.")
            .def("_uninit", make_handler([](Backend& backend) {
                     change_backend(backend, "Backend._uninit", [&backend] { backend._uninit(); });
                 }),
                 "Set backend to the uninitialized state.")
            .add_property("message_bus",
                          bp::make_function(static_cast<core::MessageBus& (Backend::*)()>(
                                                &Backend::get_message_bus),
                                            bp::return_internal_reference<>()),
                          "Get message bus used by backend.")
            .add_property("message_endpoint", bp::make_function(&backend_endpoint),
                          "Get message endpoint.")
            .add_property("uid",
                          make_handler([](const Backend& backend) { return backend.get_uid(); }),
                          "Get backend UID.")
            .add_property("running", &Backend::running, "Get network execution status.");
    // Must list every method whose body calls hand_to_bus, since only the replacement entry takes
    // and runs the handed work; stop, get_step and the properties are absent, so they run with the
    // interpreter lock and without the guard.
    make_bus_methods(backend_class,
                     {"load_all_populations", "load_all_projections", "remove_projections",
                      "remove_populations", "get_devices", "select_devices", "stop_learning",
                      "start_learning", "subscribe", "_init", "_step", "_uninit"});
    // start is bound through the run-method entry, which takes the backend's guard for the length
    // of the run.
    def_run_method<&start_backend>(backend_class, "start",
                                   "Start network execution on the backend.");
}

}  // namespace ryn::python_framework
