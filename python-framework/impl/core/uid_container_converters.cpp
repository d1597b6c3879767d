/*
 * Lets a Python list, tuple, set or frozenset stand for a std::vector or std::set of UIDs. The
 * convertible step walks the collection once and tests each item against the UID converters
 * without building anything. Construct then walks it again, converts every item into a temporary
 * vector and builds the target container in the conversion storage.
 */
#include "core/uid_container_converters.h"

#include <new>
#include <set>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/uid.h>

#include "core/python_iterable.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::UID;

// PyAnySet_Check accepts both set and frozenset, and subclasses of all four types pass as well.
bool is_uid_collection(PyObject* py_obj) {
    return PyList_Check(py_obj) || PyTuple_Check(py_obj) || PyAnySet_Check(py_obj);
}

// Every item is tested without being converted; iterating these built-in collections has no side
// effects, unlike iterating a generator, which is therefore not accepted.
bool items_convert_to_uid(PyObject* py_obj) {
    const bp::object iterator{bp::handle<>(PyObject_GetIter(py_obj))};
    while (PyObject* next = PyIter_Next(iterator.ptr())) {
        const bp::object item{bp::handle<>(next)};
        if (!bp::converter::rvalue_from_python_stage1(item.ptr(),
                                                      bp::converter::registered<UID>::converters)
                 .convertible) {
            return false;
        }
    }
    // PyIter_Next returns null both at the end and on an error, so only a pending error is raised
    // here.
    if (PyErr_Occurred()) {
        bp::throw_error_already_set();
    }
    return true;
}

template <class Container>
struct uid_container_from_python {
    // An empty collection passes and yields an empty container.
    static void* convertible(PyObject* py_obj) {
        return is_uid_collection(py_obj) && items_convert_to_uid(py_obj) ? py_obj : nullptr;
    }

    static void construct(PyObject* py_obj, bp::converter::rvalue_from_python_stage1_data* data) {
        const std::vector<UID> uids =
            py_iterable_to_vector<UID>(bp::object(bp::handle<>(bp::borrowed(py_obj))));
        void* storage =
            reinterpret_cast<bp::converter::rvalue_from_python_storage<Container>*>(data)
                ->storage.bytes;
        // A set drops duplicates and orders its items by UID comparison: [a, b, a] gives a vector
        // of three and a set of two. A vector built from a Python set follows that set's iteration
        // order.
        new (storage) Container(uids.begin(), uids.end());
        data->convertible = storage;
    }

    static void register_conversion() {
        bp::converter::registry::push_back(&convertible, &construct, bp::type_id<Container>());
    }
};

}  // namespace

void register_uid_container_converters() {
    uid_container_from_python<std::vector<UID>>::register_conversion();
    uid_container_from_python<std::set<UID>>::register_conversion();
}

}  // namespace ryn::python_framework
