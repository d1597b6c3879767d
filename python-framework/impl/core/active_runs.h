#pragma once

#include <cxxabi.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/message_bus.h>

// A bus and its endpoints are driven from one thread at a time, but a run started from Python
// without Python callbacks releases the interpreter lock, so other Python threads go on while the
// backend routes its bus. Every run started from Python is therefore entered here, and the
// bindings that reach a bus or an endpoint from another thread first park the runs that may drive
// it at a pause point between two steps; the bindings that change a backend's network refuse to
// act on a backend that runs on another thread.

namespace ryn::python_framework {

// A run started from Python, as the other Python threads see it. A thread that needs the run
// parked takes a ticket; at its next pause point the run lets in every thread that holds a ticket
// by then and waits for them, while threads that come later wait for the pause after the next
// step. So callers that overlap one another cannot keep the run parked for good, and each pause
// ends once the calls that were waiting when it began are done. While a callback of the run uses
// a bus on the run's own thread, the run is between two steps as at a pause, and lets in every
// thread that asks until that call ends: a callback that waits for another run must not wait for
// the threads that wait for its own.
class ActiveRun {
public:
    // The number of pauses the run had made when a waiting thread took it.
    using Ticket = std::uint64_t;

    ActiveRun(core::Backend& backend, bool holds_interpreter_lock)
        : backend_(&backend),
          thread_(std::this_thread::get_id()),
          holds_interpreter_lock_(holds_interpreter_lock) {}

    const core::Backend* backend() const { return backend_; }
    std::thread::id thread() const { return thread_; }

    // On the run's thread, before each step (its backend is initialised by then): waits there
    // while the threads that wait by now use the bus. One load of an atomic when nobody waits.
    void pause_point() {
        if (!stepping_.load(std::memory_order_acquire)) {
            const std::lock_guard lock(mutex_);
            stepping_.store(true, std::memory_order_release);
            changed_.notify_all();
        }
        if (waiting_.load(std::memory_order_acquire) == 0) {
            return;
        }
        PyThreadState* const saved = holds_interpreter_lock_ ? PyEval_SaveThread() : nullptr;
        {
            std::unique_lock lock(mutex_);
            if (waiting_for_pause_ > 0) {
                let_in_the_waiting();
                changed_.wait(lock, [this] { return admitted_ == 0; });
            }
        }
        if (saved != nullptr) {
            PyEval_RestoreThread(saved);
        }
    }

    // On the run's own thread, with the interpreter lock held, when a callback of the run starts
    // a call that uses a bus: lets in the threads that wait for the run, and those that come
    // until `end_own_call`.
    void begin_own_call() {
        const std::lock_guard lock(mutex_);
        if (own_calls_++ == 0) {
            let_in_the_waiting();
        }
    }

    // The end of that call: waits, without the interpreter lock, until the threads let in have
    // left, as a pause does.
    void end_own_call() {
        std::unique_lock lock(mutex_);
        if (--own_calls_ > 0 || admitted_ == 0) {
            return;
        }
        lock.unlock();
        PyThreadState* const saved = PyEval_SaveThread();
        lock.lock();
        changed_.wait(lock, [this] { return admitted_ == 0; });
        lock.unlock();
        PyEval_RestoreThread(saved);
    }

    // On the run's thread, when the run has returned or failed; needs no interpreter lock.
    void finish() {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    // Whether another thread has to park the run before it touches the bus. A run that holds the
    // interpreter lock runs Python only between steps, so a thread that holds the lock cannot meet
    // it inside a step; before its first step it may be placing with the lock released.
    bool needs_parking() const {
        return !(holds_interpreter_lock_ && stepping_.load(std::memory_order_acquire));
    }

    // Asks for the next pause. Every ticket is handed back with `leave`.
    Ticket wait_for_pause() {
        const std::lock_guard lock(mutex_);
        if (own_calls_ > 0) {
            // Let in at once, as by the pause that the own call began.
            ++admitted_;
            return pauses_ - 1;
        }
        waiting_.store(++waiting_for_pause_, std::memory_order_release);
        return pauses_;
    }

    // Waits, at most `timeout`, until the run has paused for `ticket`, finished or is safe to
    // meet.
    bool wait_until_parked(Ticket ticket, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this, ticket] {
            return pauses_ > ticket || finished_ || !needs_parking();
        });
    }

    // Hands `ticket` back: the run goes on once every thread let in at its pause has left, and a
    // thread that gives up before its pause is no longer waited for.
    void leave(Ticket ticket) {
        const std::lock_guard lock(mutex_);
        if (pauses_ > ticket) {
            --admitted_;
            changed_.notify_all();
        } else {
            waiting_.store(--waiting_for_pause_, std::memory_order_release);
        }
    }

    bool finished() const {
        const std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    // With `mutex_` held. A ticket below `pauses_` is let in; one equal to it waits.
    void let_in_the_waiting() {
        admitted_ += waiting_for_pause_;
        waiting_for_pause_ = 0;
        waiting_.store(0, std::memory_order_release);
        ++pauses_;
        changed_.notify_all();
    }

    const core::Backend* backend_;
    std::thread::id thread_;
    bool holds_interpreter_lock_;
    std::atomic<bool> stepping_{false};
    // `waiting_for_pause_`, read by the run's thread without the lock.
    std::atomic<int> waiting_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_for_pause_ = 0;
    int admitted_ = 0;
    int own_calls_ = 0;
    Ticket pauses_ = 0;
    bool finished_ = false;
};

// The runs started from Python in this interpreter, shared by the core and the base-framework
// modules. Read and changed with the interpreter lock held only.
struct ActiveRuns {
    std::vector<std::shared_ptr<ActiveRun>> runs;
};

// Kept in the interpreter's dictionary for extension modules, so that both modules find the same
// list; it is never freed, since a daemon thread may still be inside a run at exit.
inline ActiveRuns& active_runs() {
    static ActiveRuns* found = nullptr;
    if (found != nullptr) {
        return *found;
    }
    static const char* const key = "ryn_python_framework.active_runs";
    PyObject* const dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
    PyObject* capsule = dict == nullptr ? nullptr : PyDict_GetItemString(dict, key);
    if (capsule != nullptr) {
        found = static_cast<ActiveRuns*>(PyCapsule_GetPointer(capsule, key));
    }
    if (found == nullptr) {
        PyErr_Clear();
        found = new ActiveRuns();
        capsule = PyCapsule_New(found, key, nullptr);
        if (dict == nullptr || capsule == nullptr ||
            PyDict_SetItemString(dict, key, capsule) != 0) {
            PyErr_Clear();
        }
        Py_XDECREF(capsule);
    }
    return *found;
}

// Raises RuntimeError when `backend` runs on another thread: changing its network, initialising,
// stepping or starting it there would race with its run.
inline void refuse_if_running_elsewhere(const core::Backend& backend, const char* call) {
    const auto self = std::this_thread::get_id();
    for (const auto& run : active_runs().runs) {
        if (run->backend() == &backend && run->thread() != self && !run->finished()) {
            PyErr_Format(PyExc_RuntimeError,
                         "%s refused: the backend is running on another thread; stop its run "
                         "first.",
                         call);
            boost::python::throw_error_already_set();
        }
    }
}

// For the duration of a binding that uses a bus or an endpoint: parks the runs on other threads at
// their next pause point (an endpoint does not know its bus, so all of them), and lets them go on
// when it ends; a run of the calling thread lets the threads that wait for it in meanwhile. Costs a
// look at an empty list when nothing runs.
class BusAccess {
public:
    BusAccess() { park(); }
    // May end the thread, as the interpreter does at exit, when it takes the interpreter lock back
    // after waiting for the threads that its own run let in.
    ~BusAccess() noexcept(false) { release(); }
    BusAccess(const BusAccess&) = delete;
    BusAccess& operator=(const BusAccess&) = delete;

private:
    static constexpr std::chrono::milliseconds signal_check_interval{30};

    void park() {
        const auto& runs = active_runs().runs;
        if (runs.empty()) {
            return;
        }
        // Tickets for all the runs are taken at once, under the interpreter lock, so two threads
        // that each hold a run parked never wait for each other's.
        const auto self = std::this_thread::get_id();
        for (const auto& run : runs) {
            if (run->thread() == self) {
                run->begin_own_call();
                own_.push_back(run);
            } else if (run->needs_parking()) {
                parked_.push_back({run, run->wait_for_pause()});
            }
        }
        if (parked_.empty()) {
            return;
        }
        // The runs may need the interpreter lock to reach their pause point; Ctrl-C ends the wait.
        PyThreadState* state = PyEval_SaveThread();
        for (const auto& [run, ticket] : parked_) {
            while (!run->wait_until_parked(ticket, signal_check_interval)) {
                PyEval_RestoreThread(state);
                if (PyErr_CheckSignals() != 0) {
                    release();
                    boost::python::throw_error_already_set();
                }
                state = PyEval_SaveThread();
            }
        }
        PyEval_RestoreThread(state);
    }

    // With the interpreter lock held.
    void release() {
        for (const auto& [run, ticket] : parked_) {
            run->leave(ticket);
        }
        parked_.clear();
        for (const auto& run : own_) {
            run->end_own_call();
        }
        own_.clear();
    }

    struct ParkedRun {
        std::shared_ptr<ActiveRun> run;
        ActiveRun::Ticket ticket;
    };
    std::vector<ParkedRun> parked_;
    std::vector<std::shared_ptr<ActiveRun>> own_;
};

namespace detail {

// A method that waits for the runs through a plain C entry: the binding library's own call wrapper
// would turn the unwind that ends a thread waiting at interpreter exit into an abort. `original`
// is the binding library's function, called with the runs parked.
inline PyObject* call_with_bus_access(PyObject* original, PyObject* arguments, PyObject* keywords) {
    try {
        const BusAccess access;
        return PyObject_Call(original, arguments, keywords);
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        boost::python::handle_exception();
        return nullptr;
    }
}

}  // namespace detail

// Makes the named methods of `cls` (which use a bus or an endpoint) park the runs on other threads
// for the length of each call; names and docstrings stay.
inline void make_methods_wait_for_runs(const boost::python::object& cls,
                                       std::initializer_list<const char*> names) {
    namespace bp = boost::python;
    for (const char* name : names) {
        const bp::object original = cls.attr(name);
        const bp::object doc = original.attr("__doc__");
        // Kept for the life of the process, as the method definitions of any extension module.
        const char* const doc_text =
            doc.is_none() ? nullptr : (new std::string(bp::extract<std::string>(doc)))->c_str();
        auto* const definition =
            new PyMethodDef{name,
                            reinterpret_cast<PyCFunction>(
                                reinterpret_cast<void (*)()>(&detail::call_with_bus_access)),
                            METH_VARARGS | METH_KEYWORDS, doc_text};
        const bp::object function{bp::handle<>(PyCFunction_New(definition, original.ptr()))};
        bp::setattr(cls, name, bp::object(bp::handle<>(PyInstanceMethod_New(function.ptr()))));
    }
}

}  // namespace ryn::python_framework
