#pragma once

#include <memory>

#include <boost/python.hpp>

namespace ryn::python_framework {

// Generators are checked before anything is built, so a bad one leaves everything unchanged.
inline void require_callable(const boost::python::object& gen_func) {
    if (!PyCallable_Check(gen_func.ptr())) {
        PyErr_SetString(PyExc_TypeError, "Passed generator is not callable.");
        boost::python::throw_error_already_set();
    }
}

// The binding library passes None as an empty shared pointer; a method called through its class
// with None in place of the instance must not reach the object.
template <class T>
const std::shared_ptr<T>& require_instance(const std::shared_ptr<T>& instance) {
    if (!instance) {
        PyErr_SetString(PyExc_TypeError, "the method needs an instance of its class, not None");
        boost::python::throw_error_already_set();
    }
    return instance;
}

}  // namespace ryn::python_framework
