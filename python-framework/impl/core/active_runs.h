#pragma once

#include <memory>
#include <thread>

#include <boost/python.hpp>

#include <ryn/core/backend.h>

#include "core/interpreter_state.h"

// Runs started from Python, so that the bindings that would change, initialise, step or start a
// backend refuse a backend that runs on another thread.

namespace ryn::python_framework {

// Raises RuntimeError when `backend` runs on another thread: changing its network, initialising,
// stepping or starting it there would race with its run. With the interpreter lock held.
inline void refuse_if_running_elsewhere(const core::Backend& backend, const char* call) {
    const auto self = std::this_thread::get_id();
    for (const auto& run : interpreter_state().runs) {
        if (run->backend == &backend && run->thread != self && !run->finished.load()) {
            PyErr_Format(PyExc_RuntimeError,
                         "%s refused: the backend is running on another thread; stop its run "
                         "first.",
                         call);
            boost::python::throw_error_already_set();
        }
    }
}

// Enters a run in the list for its lifetime. The record is taken out with the interpreter lock
// held; a thread that the interpreter ends at exit only marks it finished.
class RunEntry {
public:
    // With the interpreter lock held.
    explicit RunEntry(const core::Backend& backend)
        : record_(std::make_shared<RunRecord>(&backend, std::this_thread::get_id())) {
        interpreter_state().runs.push_back(record_);
    }
    ~RunEntry() { record_->finished.store(true); }
    RunEntry(const RunEntry&) = delete;
    RunEntry& operator=(const RunEntry&) = delete;

    // With the interpreter lock held.
    void remove() {
        record_->finished.store(true);
        std::erase(interpreter_state().runs, record_);
    }

private:
    std::shared_ptr<RunRecord> record_;
};

}  // namespace ryn::python_framework
