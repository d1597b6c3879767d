#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

#include <boost/python.hpp>
#include <boost/python/suite/indexing/vector_indexing_suite.hpp>

#include "core/make_handler.h"
#include "core/owner_reference.h"

namespace ryn::python_framework {

namespace detail {

// The container inside a list object; a list that itself refers to a record that no longer exists
// raises the IndexError that its lookup set.
template <class Container>
Container& resolve_list(const boost::python::object& list) {
    namespace bp = boost::python;
    void* container = bp::converter::get_lvalue_from_python(
        list.ptr(), bp::converter::registered<Container>::converters);
    if (container == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_TypeError, "Object is not a list of records.");
        }
        bp::throw_error_already_set();
    }
    return *static_cast<Container*>(container);
}

template <class Container>
boost::python::object element_reference(const boost::python::object& list, size_t index,
                                        const char* element_name) {
    using Record = typename Container::value_type;
    return make_owner_reference<Container, Record>(list,
                                                   ElementLocator<Container>{index, element_name});
}

// Yields references to the list's elements by position, comparing with the current length at
// every step, so elements added or removed meanwhile never make it reach released storage.
template <class Container>
class RecordListIterator {
public:
    RecordListIterator(boost::python::object list, const char* element_name)
        : list_(std::move(list)), element_name_(element_name) {}

    boost::python::object next() {
        if (position_ >= resolve_list<Container>(list_).size()) {
            PyErr_SetNone(PyExc_StopIteration);
            boost::python::throw_error_already_set();
        }
        return element_reference<Container>(list_, position_++, element_name_);
    }

private:
    boost::python::object list_;
    const char* element_name_;
    size_t position_ = 0;
};

}  // namespace detail

// A Python list class over a vector of records: what the binding library's vector indexing suite
// offers, except that indexing and iteration give objects that refer into the list by position
// (see make_owner_reference) and keep the list alive; slices are copies.
template <class Container>
void export_record_list(const char* name, const char* element_name) {
    namespace bp = boost::python;
    using Record = typename Container::value_type;
    using Iterator = detail::RecordListIterator<Container>;

    bp::class_<Container> list_class(name, bp::init<>());
    list_class.def(bp::vector_indexing_suite<Container, true>());
    // Defined after the suite, so that these are the overloads tried first.
    list_class
        .def("__getitem__", make_handler([element_name](bp::back_reference<Container&> list,
                                                        const bp::object& index) -> bp::object {
                 Container& container = list.get();
                 const auto size = static_cast<Py_ssize_t>(container.size());
                 if (PySlice_Check(index.ptr())) {
                     Py_ssize_t start = 0;
                     Py_ssize_t stop = 0;
                     Py_ssize_t step = 0;
                     if (PySlice_Unpack(index.ptr(), &start, &stop, &step) < 0) {
                         bp::throw_error_already_set();
                     }
                     const Py_ssize_t count = PySlice_AdjustIndices(size, &start, &stop, step);
                     Container slice;
                     slice.reserve(static_cast<size_t>(count));
                     for (Py_ssize_t i = 0; i < count; ++i) {
                         slice.push_back(container[static_cast<size_t>(start + i * step)]);
                     }
                     return bp::object(std::move(slice));
                 }
                 Py_ssize_t position = bp::extract<Py_ssize_t>(index)();
                 if (position < 0) {
                     position += size;
                 }
                 if (position < 0 || position >= size) {
                     PyErr_SetString(PyExc_IndexError, "Index out of range");
                     bp::throw_error_already_set();
                 }
                 return detail::element_reference<Container>(
                     list.source(), static_cast<size_t>(position), element_name);
             }))
        .def("__iter__", make_handler([element_name](bp::back_reference<Container&> list) {
                 return Iterator(list.source(), element_name);
             }))
        .def("__contains__", make_handler([](const Container& container, const bp::object& key) {
                 const bp::extract<const Record&> record(key);
                 if (!record.check()) {
                     if (PyErr_Occurred()) {
                         bp::throw_error_already_set();
                     }
                     return false;
                 }
                 return std::find(container.begin(), container.end(), record()) != container.end();
             }));

    const bp::scope list_scope(list_class);
    bp::class_<Iterator>("iterator", bp::no_init)
        .def("__iter__", bp::objects::identity_function())
        .def("__next__", &Iterator::next);
}

}  // namespace ryn::python_framework
