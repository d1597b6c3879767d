#pragma once

#include <string>

#include <boost/python.hpp>

namespace ryn::python_framework {

// The name of a class exported through the binding library (for example "SpikeMessage"); any
// other object, an instance of such a class included, raises TypeError.
inline std::string get_py_class_name(const boost::python::object& cls) {
    namespace bp = boost::python;
    // "class" is the name of the binding library's metaclass, the class of every exported class.
    const std::string metaclass_name =
        bp::extract<std::string>(cls.attr("__class__").attr("__name__"));
    if (metaclass_name != "class") {
        PyErr_SetString(PyExc_TypeError, "Passed object is not a class.");
        bp::throw_error_already_set();
    }
    return bp::extract<std::string>(cls.attr("__name__"));
}

}  // namespace ryn::python_framework
