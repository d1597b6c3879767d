#pragma once

#include <boost/python.hpp>
#include <boost/python/object/find_instance.hpp>

namespace ryn::python_framework::detail {

// The record held by an instance of its class or of a class derived from it, by address.
template <class T>
void* held_record(PyObject* py_obj) {
    return boost::python::objects::find_instance_impl(py_obj, boost::python::type_id<T>());
}

// Lets an object that holds a record stand wherever the record itself is expected; every other
// object is refused.
template <class T>
void register_direct_converter() {
    namespace bp = boost::python;
    bp::converter::registry::insert(&held_record<T>, bp::type_id<T>(),
                                    &bp::converter::registered_pytype_direct<T>::get_pytype);
}

}  // namespace ryn::python_framework::detail
