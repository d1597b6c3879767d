#pragma once

#include <cxxabi.h>
#include <chrono>
#include <type_traits>
#include <utility>

#include <boost/python.hpp>

#include "core/bus_guard.h"
#include "core/interpreter_state.h"

// The interpreter lock and the bus guards meet by one rule: no thread waits for a guard while it
// holds the interpreter lock, and no Python code runs while its thread holds a guard. So a
// thread that holds a guard lets it go before it takes the interpreter lock to call into Python,
// and takes it back after; and a thread waits for a guard only after it has released the
// interpreter lock. A thread never holds two guards.
//
// The lock is released and taken back here through the thread's own saved state, never through
// PyGILState_Ensure: at interpreter exit, taking the lock that way ends a daemon thread by a
// forced unwind (which the code here lets through untouched, the thread holding neither the lock
// nor a guard), while PyGILState_Ensure may meet a thread state that is gone.

namespace ryn::python_framework {

// Releases the interpreter lock, which the calling thread holds.
inline void release_interpreter_lock() {
    this_thread().released_lock = PyEval_SaveThread();
}

// Takes the interpreter lock back after release_interpreter_lock. At interpreter exit this ends a
// daemon thread by a forced unwind: no destructor may call it.
inline void take_interpreter_lock_back() {
    ThreadState& thread = this_thread();
    PyEval_RestoreThread(thread.released_lock);
    thread.released_lock = nullptr;
}

// Whether the calling thread holds the interpreter lock, as far as this code can tell: it does
// unless this code released it (Python threads call in with the lock).
inline bool holds_interpreter_lock() {
    return this_thread().released_lock == nullptr;
}

namespace detail {

// Lets the guard that the calling thread holds go; returns it, or null.
inline BusGuard* let_held_guard_go() {
    BusGuard* const held = std::exchange(this_thread().held_guard, nullptr);
    if (held != nullptr) {
        held->unlock();
    }
    return held;
}

inline void take_guard_back(BusGuard* guard) {
    if (guard != nullptr) {
        guard->lock();
        this_thread().held_guard = guard;
    }
}

}  // namespace detail

// Calls `call` with the interpreter lock, from a thread that holds it or released it here (a
// run's callback, a look at signals during a wait): a guard that the thread holds is let go for
// the call and taken back after.
template <class Call>
auto call_into_python(Call&& call) -> std::invoke_result_t<Call> {
    if (holds_interpreter_lock()) {
        return call();
    }
    BusGuard* const held = detail::let_held_guard_go();
    take_interpreter_lock_back();
    const auto done = [held] {
        release_interpreter_lock();
        detail::take_guard_back(held);
    };
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
            call();
            done();
        } else {
            auto result = call();
            done();
            return result;
        }
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        done();
        throw;
    }
}

// Runs Python's signal handlers (only the main thread has any), from a thread that released the
// interpreter lock here; a handler that raised leaves its error set and throws.
inline void raise_signal_errors() {
    const int raised = call_into_python([] { return PyErr_CheckSignals(); });
    if (raised != 0) {
        boost::python::throw_error_already_set();
    }
}

// How often a thread that waits for a guard looks at signals, so that Ctrl-C ends the wait.
inline constexpr std::chrono::milliseconds signal_check_interval{30};

// Holds `guard` for its scope, as the calling thread's guard; the thread has released the
// interpreter lock here and holds no other guard. The wait ends early when a signal handler
// raises (Ctrl-C). A signal handler's call that needs the guard that its own thread waits for is
// served at that thread's place in the queue, rather than queued behind it for good.
class HeldGuard {
public:
    explicit HeldGuard(BusGuard& guard) : HeldGuard(guard, raise_signal_errors) {}
    // The wait also ends when `check`, which looks at signals as raise_signal_errors does and may
    // look at more, throws.
    template <class Check>
    HeldGuard(BusGuard& guard, Check check) : guard_(guard) {
        ThreadState& thread = this_thread();
        GuardWait* outer = thread.waits;
        while (outer != nullptr && outer->guard != &guard) {
            outer = outer->outer;
        }
        if (outer != nullptr) {
            guard.lock_at(outer->place, signal_check_interval, check);
            in_place_of_wait_ = true;
        } else {
            wait_for(thread, check);
        }
        thread.held_guard = &guard;
    }
    // A callback's forced unwind at interpreter exit leaves the guard let go already.
    ~HeldGuard() {
        BusGuard*& held = this_thread().held_guard;
        if (held == &guard_) {
            held = nullptr;
            if (in_place_of_wait_) {
                guard_.unlock_to_place();
            } else {
                guard_.unlock();
            }
        }
    }
    HeldGuard(const HeldGuard&) = delete;
    HeldGuard& operator=(const HeldGuard&) = delete;

private:
    template <class Check>
    void wait_for(ThreadState& thread, Check& check) {
        GuardWait wait{&guard_, {}, thread.waits};
        thread.waits = &wait;
        try {
            guard_.lock(signal_check_interval, check, wait.place);
        } catch (...) {
            thread.waits = wait.outer;
            throw;
        }
        thread.waits = wait.outer;
    }

    BusGuard& guard_;
    bool in_place_of_wait_ = false;
};

}  // namespace ryn::python_framework
