#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/message_bus.h>

#include "core/bus_guard.h"

// What the core and the base-framework modules share about the buses and runs of the
// interpreter: each module is a library of its own with its own copies of inline code and
// thread-local variables, so the state is kept once, in the interpreter's dictionary for
// extension modules, and reached through it.

namespace ryn::python_framework {

// A run started from Python: which backend runs on which thread.
struct RunRecord {
    const core::Backend* backend;
    std::thread::id thread;
    // Set when the run has ended, also when its thread was ended at interpreter exit and could
    // not take its record out of the list.
    std::atomic<bool> finished{false};
};

// A guard that a thread waits for, and its place in the guard's queue; the waits of one thread
// form a chain, innermost first, while signal handlers that run during a wait make calls of their
// own.
struct GuardWait {
    BusGuard* guard;
    BusGuard::Place place;
    GuardWait* outer;
};

// What a thread is doing with the interpreter lock and the bus guards.
struct ThreadState {
    // The guard that the thread holds, if any.
    BusGuard* held_guard = nullptr;
    // The innermost guard that the thread waits for, if any.
    GuardWait* waits = nullptr;
    // The thread's state, saved when this code released the interpreter lock; null while the
    // thread holds the lock (or never released it here).
    PyThreadState* released_lock = nullptr;
};

struct InterpreterState {
    explicit InterpreterState(ThreadState& (*thread_state_of_this_thread)())
        : thread_state(thread_state_of_this_thread) {}

    // The runs started from Python; changed with the interpreter lock and `runs_mutex` held, and
    // read with either (the work of a bus call holds only the mutex).
    std::vector<std::shared_ptr<RunRecord>> runs;
    std::mutex runs_mutex;
    // The guard of each bus that Python has reached, by address; read and changed with the
    // interpreter lock held. A bus freed and another made at its address share a guard, which
    // costs nothing: the freed one has no callers left to wait for.
    std::unordered_map<const core::MessageBus*, std::weak_ptr<BusGuard>> guards;
    std::size_t guards_after_sweep = 0;
    // The calling thread's state: one a thread for both modules.
    ThreadState& (*thread_state)();
    GuardCensus census;
};

inline InterpreterState& interpreter_state();

namespace detail {

inline ThreadState& thread_state_of_this_thread() {
    thread_local ThreadState state;
    return state;
}

// Run at the end of the interpreter's finalisation, before the process destroys its static
// objects (the logger's, the plug-ins'): daemon threads may still run C++ code on a bus without
// the interpreter lock, so it waits, at most two seconds, until none holds a guard; any that
// takes one later waits for good.
inline void wait_for_bus_work_at_exit() {
    GuardCensus& census = interpreter_state().census;
    census.exiting.store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (census.held.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace detail

// Found or made with the interpreter lock held (the first call of each module is at its import);
// never freed, since a daemon thread may still be inside a run at exit.
inline InterpreterState& interpreter_state() {
    static InterpreterState* found = nullptr;
    if (found != nullptr) {
        return *found;
    }
    static const char* const key = "ryn_python_framework.interpreter_state";
    PyObject* const dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* capsule = dict == nullptr ? nullptr : PyDict_GetItemString(dict, key);
    if (capsule != nullptr) {
        found = static_cast<InterpreterState*>(PyCapsule_GetPointer(capsule, key));
    }
    if (found == nullptr) {
        PyErr_Clear();
        found = new InterpreterState(&detail::thread_state_of_this_thread);
        capsule = PyCapsule_New(found, key, nullptr);
        if (dict == nullptr || capsule == nullptr ||
            PyDict_SetItemString(dict, key, capsule) != 0) {
            PyErr_Clear();
        }
        Py_XDECREF(capsule);
        Py_AtExit(&detail::wait_for_bus_work_at_exit);
    }
    return *found;
}

// The calling thread's state; needs no interpreter lock.
inline ThreadState& this_thread() {
    return interpreter_state().thread_state();
}

// The guard of `bus`, with the interpreter lock held.
inline std::shared_ptr<BusGuard> bus_guard_of(const core::MessageBus& bus) {
    auto& state = interpreter_state();
    std::weak_ptr<BusGuard>& entry = state.guards[&bus];
    std::shared_ptr<BusGuard> guard = entry.lock();
    if (!guard) {
        guard = std::make_shared<BusGuard>(state.census);
        entry = guard;
        // Entries of guards that nobody holds any more go when the map has doubled.
        if (state.guards.size() > 2 * state.guards_after_sweep + 16) {
            std::erase_if(state.guards, [](const auto& item) { return item.second.expired(); });
            state.guards_after_sweep = state.guards.size();
        }
    }
    return guard;
}

inline std::shared_ptr<BusGuard> bus_guard_of(core::Backend& backend) {
    return bus_guard_of(backend.get_message_bus());
}

}  // namespace ryn::python_framework
