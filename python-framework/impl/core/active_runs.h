#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/python.hpp>

#include <ryn/core/backend.h>

#include "core/interpreter_state.h"

// Runs started from Python, so that the bindings that would change, initialise, step or start a
// backend refuse a backend that runs on another thread.

namespace ryn::python_framework {

namespace detail {

inline bool runs_elsewhere(const core::Backend& backend) {
    const auto self = std::this_thread::get_id();
    InterpreterState& state = interpreter_state();
    const std::lock_guard lock(state.runs_mutex);
    return std::ranges::any_of(state.runs, [&](const auto& run) {
        return run->backend == &backend && run->thread != self && !run->finished.load();
    });
}

inline std::string running_elsewhere_refusal(const char* call) {
    return std::string(call) +
           " refused: the backend is running on another thread; stop its run first.";
}

}  // namespace detail

// Raises RuntimeError when `backend` runs on another thread: changing its network, initialising,
// stepping or starting it there would race with its run. With the interpreter lock held.
inline void refuse_if_running_elsewhere(const core::Backend& backend, const char* call) {
    if (detail::runs_elsewhere(backend)) {
        PyErr_SetString(PyExc_RuntimeError, detail::running_elsewhere_refusal(call).c_str());
        boost::python::throw_error_already_set();
    }
}

// The same for the work of a bus call, under the bus's guard and without the interpreter lock
// (std::runtime_error, which reaches Python as RuntimeError): a run that began after the call's
// body looked may hold the backend in the middle of its start-up, and lets the guard go around
// its calls into Python.
inline void refuse_on_bus_if_running_elsewhere(const core::Backend& backend, const char* call) {
    if (detail::runs_elsewhere(backend)) {
        throw std::runtime_error(detail::running_elsewhere_refusal(call));
    }
}

// Enters a run in the list for its lifetime. The record is taken out with the interpreter lock
// held; a thread that the interpreter ends at exit only marks it finished.
class RunEntry {
public:
    // With the interpreter lock held.
    explicit RunEntry(const core::Backend& backend)
        : record_(std::make_shared<RunRecord>(&backend, std::this_thread::get_id())) {
        InterpreterState& state = interpreter_state();
        const std::lock_guard lock(state.runs_mutex);
        state.runs.push_back(record_);
    }
    ~RunEntry() { record_->finished.store(true); }
    RunEntry(const RunEntry&) = delete;
    RunEntry& operator=(const RunEntry&) = delete;

    // With the interpreter lock held.
    void remove() {
        record_->finished.store(true);
        InterpreterState& state = interpreter_state();
        const std::lock_guard lock(state.runs_mutex);
        std::erase(state.runs, record_);
    }

private:
    std::shared_ptr<RunRecord> record_;
};

}  // namespace ryn::python_framework
