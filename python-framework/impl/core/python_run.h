#pragma once

#include <cxxabi.h>
#include <chrono>
#include <memory>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/backend.h>

#include "core/active_runs.h"

namespace ryn::python_framework {

namespace detail {

// Signals are looked at this often at most, so a run without Python callbacks does not take the
// interpreter lock every step.
inline constexpr std::chrono::milliseconds signal_check_interval{30};

// The interruption check of a run started from Python: it runs Python's signal handlers (only the
// main thread has any), lets other Python threads have the interpreter lock for a moment (so that
// one can call `stop`), and when a handler raised, stops the backend and throws, so that the
// Python exception ends the run and leaves `start`. `released_state` points to the thread state
// saved when the run released the interpreter lock, and is null while the run holds the lock. The
// lock is taken back only through that thread state, the way the interpreter ends a daemon thread
// at exit (see run_method.h).
class PythonInterruptionCheck {
public:
    PythonInterruptionCheck(core::Backend& backend, PyThreadState** released_state)
        : backend_(&backend), released_state_(released_state) {}

    void operator()() {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_check_) {
            return;
        }
        next_check_ = now + signal_check_interval;
        int signal_result = 0;
        if (released_state_ != nullptr) {
            PyEval_RestoreThread(*released_state_);
            signal_result = PyErr_CheckSignals();
            *released_state_ = PyEval_SaveThread();
        } else {
            PyEval_RestoreThread(PyEval_SaveThread());
            signal_result = PyErr_CheckSignals();
        }
        if (signal_result != 0) {
            backend_->stop();
            boost::python::throw_error_already_set();
        }
    }

private:
    core::Backend* backend_;
    PyThreadState** released_state_;
    std::chrono::steady_clock::time_point next_check_{};
};

// Installs a check on the backend for the lifetime of the scope and then puts the previous back.
class InterruptionCheckScope {
public:
    InterruptionCheckScope(core::Backend& backend, core::Backend::InterruptionCheck check)
        : backend_(backend), previous_(backend.set_interruption_check(std::move(check))) {}
    ~InterruptionCheckScope() { backend_.set_interruption_check(std::move(previous_)); }
    InterruptionCheckScope(const InterruptionCheckScope&) = delete;
    InterruptionCheckScope& operator=(const InterruptionCheckScope&) = delete;

private:
    core::Backend& backend_;
    core::Backend::InterruptionCheck previous_;
};

// Enters a run in the list of active runs for its lifetime. The entry is removed with the
// interpreter lock held; a thread that the interpreter ends at exit only marks it finished.
class RunEntry {
public:
    RunEntry(core::Backend& backend, bool holds_interpreter_lock)
        : run_(std::make_shared<ActiveRun>(backend, holds_interpreter_lock)) {
        active_runs().runs.push_back(run_);
    }
    RunEntry(const RunEntry&) = delete;
    RunEntry& operator=(const RunEntry&) = delete;

    ActiveRun& run() { return *run_; }

    // Call with the interpreter lock held.
    void remove() {
        run_->finish();
        auto& runs = active_runs().runs;
        for (auto it = runs.begin(); it != runs.end(); ++it) {
            if (*it == run_) {
                runs.erase(it);
                break;
            }
        }
    }

private:
    std::shared_ptr<ActiveRun> run_;
};

}  // namespace detail

// Runs `run`, which starts `backend` and is handed the run's ActiveRun (whose pause point it
// calls before each step), for a Python start binding, with Ctrl-C able to end it. Without Python
// callbacks the interpreter lock is released for the run, so that other Python threads go on (and
// can call `stop`). A backend that runs on another thread is refused, naming `call`.
template <class Run>
void run_backend_from_python(core::Backend& backend, bool has_python_callbacks, const char* call,
                             Run&& run) {
    refuse_if_running_elsewhere(backend, call);
    detail::RunEntry entry(backend, has_python_callbacks);
    PyThreadState* thread_state = nullptr;
    const detail::InterruptionCheckScope check_scope(
        backend,
        detail::PythonInterruptionCheck(backend, has_python_callbacks ? nullptr : &thread_state));
    if (!has_python_callbacks) {
        thread_state = PyEval_SaveThread();
    }
    // Takes the interpreter lock back, when the run released it, and leaves the list of runs.
    const auto leave = [&] {
        entry.run().finish();
        if (thread_state != nullptr) {
            PyEval_RestoreThread(thread_state);
        }
        entry.remove();
    };
    try {
        run(entry.run());
    } catch (const abi::__forced_unwind&) {
        // The interpreter is ending this thread: taking the lock again would end it a second time.
        entry.run().finish();
        throw;
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

}  // namespace ryn::python_framework
