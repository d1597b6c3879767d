#pragma once

#include <cxxabi.h>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include <boost/python.hpp>

#include <ryn/core/backend.h>

#include "core/active_runs.h"
#include "core/bus_guard.h"
#include "core/interpreter_lock.h"
#include "core/interpreter_state.h"

namespace ryn::python_framework {

namespace detail {

// The interruption check of a run started from Python: at most every `signal_check_interval`, it
// runs Python's signal handlers (only the main thread has any) and, when one raised, stops the
// backend and throws, so that the Python exception ends the run and leaves `start`.
class PythonInterruptionCheck {
public:
    explicit PythonInterruptionCheck(core::Backend& backend) : backend_(&backend) {}

    void operator()() {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_check_) {
            return;
        }
        next_check_ = now + signal_check_interval;
        try {
            raise_signal_errors();
        } catch (const boost::python::error_already_set&) {
            backend_->stop();
            throw;
        }
    }

private:
    core::Backend* backend_;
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

// Runs `run`, which starts `backend` and is handed the guard of the backend's bus, for a Python
// start binding. The run holds the interpreter lock only inside its Python callbacks, which take
// it themselves, and holds the guard while its C++ code works, letting it go around every call
// into Python; `run` lets waiting threads in between two steps (BusGuard::let_waiting_threads_in).
// A run that starts waits for the calls under way on its bus. Ctrl-C ends the run, also during
// placement, and so does a stop() from the moment the call began, also while the run waits for
// the guard. A backend that runs on another thread is refused, naming `call`.
template <class Run>
void run_backend_from_python(core::Backend& backend, const char* call, Run&& run) {
    refuse_if_running_elsewhere(backend, call);
    const std::shared_ptr<BusGuard> guard = bus_guard_of(backend);
    RunEntry entry(backend);
    // The run has begun for stop(), which now ends it also while it waits for the guard.
    backend.announce_start();
    release_interpreter_lock();
    std::exception_ptr failure;
    try {
        const HeldGuard held(*guard, [&backend] {
            raise_signal_errors();
            if (backend.announced_start_stopped()) {
                throw core::start_stopped();
            }
        });
        // Installed under the guard, so that no other thread's work on the backend meets it.
        const detail::InterruptionCheckScope check_scope(backend,
                                                         detail::PythonInterruptionCheck(backend));
        run(*guard);
    } catch (const core::start_stopped&) {
        // Stopped while it waited: it ends as a start that a stop ends before its first step.
    } catch (const abi::__forced_unwind&) {
        // The interpreter is ending this thread in a callback: it holds neither lock nor guard.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // For a wait that failed before the run's start took the announcement over. No other thread
    // announces meanwhile: the run's entry refuses other starts until it is removed.
    backend.withdraw_start();
    // At interpreter exit this ends a daemon thread by a forced unwind (see run_method.h).
    take_interpreter_lock_back();
    entry.remove();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace ryn::python_framework
