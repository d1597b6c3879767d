#pragma once

#include <memory>
#include <vector>

#include <boost/python.hpp>

#include "core/interpreter_lock.h"

namespace ryn::python_framework {

// One strong reference to a Python callable, shared by every copy of the adapter that wraps it.
// The Python object that owns the framework object holding those copies shows the reference to
// the garbage collector and drops it when the collector breaks a cycle (python_held.h); a call
// after that raises instead of reaching a released callable.
class CallableCell {
public:
    // An object without "__call__" raises AttributeError here, before anything runs.
    explicit CallableCell(const boost::python::object& callable) : callable_(callable.ptr()) {
        const boost::python::object call = callable.attr("__call__");
        Py_INCREF(callable_);
    }
    // A copy freed by a thread without the interpreter lock (one that the interpreter ends at
    // exit) leaves the callable alone: that would race with the interpreter's own threads.
    ~CallableCell() {
        if (callable_ != nullptr && holds_interpreter_lock()) {
            Py_DECREF(callable_);
        }
    }
    CallableCell(const CallableCell&) = delete;
    CallableCell& operator=(const CallableCell&) = delete;

    // A new reference for the length of a call, so that dropping the cell's own reference
    // meanwhile does not release the callable under the call.
    boost::python::object callable() const {
        if (callable_ == nullptr) {
            PyErr_SetString(PyExc_RuntimeError,
                            "The Python callable was released with the object that held it.");
            boost::python::throw_error_already_set();
        }
        return boost::python::object(boost::python::handle<>(boost::python::borrowed(callable_)));
    }

    int traverse(visitproc visit, void* arg) const {
        Py_VISIT(callable_);
        return 0;
    }
    void clear() { Py_CLEAR(callable_); }

private:
    PyObject* callable_;
};

using CallableCells = std::vector<std::shared_ptr<CallableCell>>;

}  // namespace ryn::python_framework
