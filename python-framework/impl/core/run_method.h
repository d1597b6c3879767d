#pragma once

#include <cxxabi.h>

#include <boost/python.hpp>

namespace ryn::python_framework {

// A method body. `arguments` is the call's argument tuple, the instance first; its items are
// borrowed, so that no Python object is released for the last time while the interpreter ends the
// thread (see call_run_method).
using RunMethod = void (*)(PyObject* arguments);

namespace detail {

// The binding library's own call wrapper swallows every exception it does not know, also the
// forced unwind with which the interpreter ends a daemon thread at exit, and the process then
// aborts; this plain C entry lets that unwind through and hands every other exception to the
// binding library's translation. The unwind runs without the interpreter lock, so nothing on the
// way may own the last reference to a Python object.
template <RunMethod Method>
PyObject* call_run_method(PyObject*, PyObject* arguments) {
    try {
        if (PyTuple_GET_SIZE(arguments) == 0) {
            PyErr_SetString(PyExc_TypeError, "method called without an instance");
            return nullptr;
        }
        Method(arguments);
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
        boost::python::handle_exception();
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace detail

// Defines a method of a class whose body runs a backend (see call_run_method).
template <RunMethod Method>
void def_run_method(const boost::python::object& cls, const char* name, const char* docstring) {
    namespace bp = boost::python;
    static PyMethodDef definition{name, &detail::call_run_method<Method>, METH_VARARGS, docstring};
    const bp::object function{bp::handle<>(PyCFunction_New(&definition, nullptr))};
    bp::setattr(cls, name, bp::object(bp::handle<>(PyInstanceMethod_New(function.ptr()))));
}

// The instance of a run method, which the class's own calls always pass, but a call through the
// class may not.
template <class T>
T& run_method_instance(PyObject* arguments, const char* method_name) {
    const boost::python::extract<T&> instance(PyTuple_GET_ITEM(arguments, 0));
    if (!instance.check()) {
        PyErr_Format(PyExc_TypeError, "%s needs an instance of its class.", method_name);
        boost::python::throw_error_already_set();
    }
    return instance();
}

// Item `index` of a run method's argument tuple, as an object that shares it.
inline boost::python::object run_method_argument(PyObject* arguments, Py_ssize_t index) {
    return boost::python::object(
        boost::python::handle<>(boost::python::borrowed(PyTuple_GET_ITEM(arguments, index))));
}

}  // namespace ryn::python_framework
