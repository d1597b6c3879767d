#pragma once

#include <cxxabi.h>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/python.hpp>

#include "core/bus_guard.h"
#include "core/interpreter_lock.h"
#include "core/interpreter_state.h"

// A binding that works on a bus, an endpoint, a channel, an observer list or a backend does it in
// two parts. Its body, called by the binding library with the interpreter lock, turns the Python
// arguments into C++ values (sender lists and generators are read, callables wrapped) and hands
// the C++ work to `hand_to_bus` with the guard of the one bus it touches. The method's entry then
// releases the interpreter lock, waits for the guard, does the work, lets the guard go, takes the
// interpreter lock back and turns the work's result into a Python object. So no Python code runs
// under a guard, and the method's entry, not the binding library's, takes the interpreter lock
// back (see detail::call_on_bus).

namespace ryn::python_framework {

// The C++ part of a bus binding.
class BusWork {
public:
    explicit BusWork(std::shared_ptr<BusGuard> guard) : guard_(std::move(guard)) {}
    virtual ~BusWork() = default;
    BusWork(const BusWork&) = delete;
    BusWork& operator=(const BusWork&) = delete;

    BusGuard& guard() const { return *guard_; }
    // With the guard held and without the interpreter lock: C++ objects only.
    virtual void run() = 0;
    // With the interpreter lock, after `run`, or after the wait for the guard or `run` failed
    // (`failure` then holds why): makes the Python result, or throws.
    virtual boost::python::object result(std::exception_ptr failure) = 0;

private:
    std::shared_ptr<BusGuard> guard_;
};

namespace detail {

// The work that the body of the method being called handed over; owned by the slot and taken
// by the method's entry as soon as the body returns. A plain pointer: a thread-local variable
// with a destructor, in a library loaded at run time, is freed at thread exit in a way that the
// thread sanitizer takes for a race.
inline BusWork*& pending_bus_work() {
    thread_local BusWork* pending = nullptr;
    return pending;
}

inline std::unique_ptr<BusWork> take_pending_bus_work() {
    return std::unique_ptr<BusWork>(std::exchange(pending_bus_work(), nullptr));
}

template <class Work, class Finish, class Settle>
class BusWorkOf final : public BusWork {
    using Result = std::invoke_result_t<Work&>;

public:
    BusWorkOf(std::shared_ptr<BusGuard> guard, Work&& work, Finish&& finish, Settle&& settle)
        : BusWork(std::move(guard)),
          work_(std::move(work)),
          finish_(std::move(finish)),
          settle_(std::move(settle)) {}

    void run() override {
        if constexpr (std::is_void_v<Result>) {
            work_();
        } else {
            result_.emplace(work_());
        }
    }

    boost::python::object result(std::exception_ptr failure) override {
        settle_();
        if (failure) {
            std::rethrow_exception(failure);
        }
        if constexpr (std::is_void_v<Result>) {
            return finish_();
        } else {
            return finish_(std::move(*result_));
        }
    }

private:
    struct Nothing {};
    Work work_;
    Finish finish_;
    Settle settle_;
    std::optional<std::conditional_t<std::is_void_v<Result>, Nothing, Result>> result_;
};

// Does the work on the bus (see the top of this file).
inline boost::python::object run_on_bus(BusWork& work) {
    if (this_thread().held_guard != nullptr) {
        throw std::logic_error("a bus call was made while the thread holds a bus guard");
    }
    release_interpreter_lock();
    std::exception_ptr failure;
    try {
        const HeldGuard held(work.guard());
        work.run();
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // At interpreter exit this ends a daemon thread by a forced unwind, which the entry lets
    // through.
    take_interpreter_lock_back();
    return work.result(failure);
}

// The entry of a bus method. `original` is the binding library's function of the method, whose
// body hands its work over. The binding library's own call wrapper would swallow the forced
// unwind with which the interpreter ends a daemon thread at exit (and the process would abort),
// so the interpreter lock is taken back here, outside it.
inline PyObject* call_on_bus(PyObject* original, PyObject* arguments, PyObject* keywords) {
    try {
        PyObject* const result = PyObject_Call(original, arguments, keywords);
        // Nothing runs between the body's hand-over and this: a call nested in the body's reading
        // of its arguments took its own work before the body handed this one over.
        std::unique_ptr<BusWork> work = take_pending_bus_work();
        if (result == nullptr || !work) {
            return result;
        }
        Py_DECREF(result);
        return boost::python::incref(run_on_bus(*work).ptr());
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        boost::python::handle_exception();
        return nullptr;
    }
}

}  // namespace detail

// From the body of a bus method, as its last step: `work` runs on the bus with `guard` held, and
// `finish`, given the work's result (if any), makes the method's Python result. `settle` runs
// with the interpreter lock before, also when the work failed or never ran (Ctrl-C during the
// wait for the guard).
template <class Work, class Finish, class Settle>
void hand_to_bus(std::shared_ptr<BusGuard> guard, Work work, Finish finish, Settle settle) {
    auto pending = std::make_unique<detail::BusWorkOf<Work, Finish, Settle>>(
        std::move(guard), std::move(work), std::move(finish), std::move(settle));
    delete std::exchange(detail::pending_bus_work(), pending.release());
}

template <class Work, class Finish>
void hand_to_bus(std::shared_ptr<BusGuard> guard, Work work, Finish finish) {
    hand_to_bus(std::move(guard), std::move(work), std::move(finish), [] {});
}

// The finish that converts a work's result with the binding library (None for no result).
struct ToPython {
    template <class... Result>
    boost::python::object operator()(Result&&... result) const {
        return boost::python::object(std::forward<Result>(result)...);
    }
};

template <class Work>
void hand_to_bus(std::shared_ptr<BusGuard> guard, Work work) {
    hand_to_bus(std::move(guard), std::move(work), ToPython{});
}

// Makes the named methods of `cls`, whose bodies hand their work to the bus, run it through
// their entry; names and docstrings stay.
inline void make_bus_methods(const boost::python::object& cls,
                             std::initializer_list<const char*> names) {
    namespace bp = boost::python;
    for (const char* name : names) {
        const bp::object original = cls.attr(name);
        const bp::object doc = original.attr("__doc__");
        // Kept for the life of the process, as the method definitions of any extension module.
        const char* const doc_text =
            doc.is_none() ? nullptr : (new std::string(bp::extract<std::string>(doc)))->c_str();
        auto* const definition = new PyMethodDef{
            name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::call_on_bus)),
            METH_VARARGS | METH_KEYWORDS, doc_text};
        const bp::object function{bp::handle<>(PyCFunction_New(definition, original.ptr()))};
        bp::setattr(cls, name, bp::object(bp::handle<>(PyInstanceMethod_New(function.ptr()))));
    }
}

}  // namespace ryn::python_framework
