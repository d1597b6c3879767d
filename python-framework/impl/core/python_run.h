#pragma once

#include <cxxabi.h>
#include <chrono>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/backend.h>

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

}  // namespace detail

// Runs `run`, which starts `backend`, for a Python start binding, with Ctrl-C able to end it.
// Without Python callbacks the interpreter lock is released for the run, so that other Python
// threads go on (and can call `stop`).
template <class Run>
void run_backend_from_python(core::Backend& backend, bool has_python_callbacks, Run&& run) {
    if (has_python_callbacks) {
        const detail::InterruptionCheckScope check_scope(
            backend, detail::PythonInterruptionCheck(backend, nullptr));
        run();
        return;
    }
    PyThreadState* thread_state = nullptr;
    const detail::InterruptionCheckScope check_scope(
        backend, detail::PythonInterruptionCheck(backend, &thread_state));
    thread_state = PyEval_SaveThread();
    try {
        run();
    } catch (const abi::__forced_unwind&) {
        // The interpreter is ending this thread: taking the lock again would end it a second time.
        throw;
    } catch (...) {
        PyEval_RestoreThread(thread_state);
        throw;
    }
    PyEval_RestoreThread(thread_state);
}

}  // namespace ryn::python_framework
