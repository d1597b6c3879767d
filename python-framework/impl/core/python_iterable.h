#pragma once

#include <vector>

#include <boost/python.hpp>

namespace ryn::python_framework {

// The items of any Python iterable, each converted to T through the converter registry, in
// iteration order. Nothing partial is returned: a failing item or iterator raises.
template <class T>
std::vector<T> py_iterable_to_vector(const boost::python::object& iterable) {
    namespace bp = boost::python;
    const bp::object iterator = iterable.attr("__iter__")();
    // Advancing something that is not an iterator would call through an empty slot.
    if (!PyIter_Check(iterator.ptr())) {
        PyErr_Format(PyExc_TypeError, "__iter__ returned non-iterator of type '%.100s'",
                     Py_TYPE(iterator.ptr())->tp_name);
        bp::throw_error_already_set();
    }
    std::vector<T> result;
    while (PyObject* next = PyIter_Next(iterator.ptr())) {
        const bp::object item{bp::handle<>(next)};
        result.push_back(bp::extract<T>(item)());
    }
    if (PyErr_Occurred()) {
        bp::throw_error_already_set();
    }
    return result;
}

}  // namespace ryn::python_framework
