#pragma once

#include <memory>
#include <utility>

#include <boost/python.hpp>

#include "base_framework/binary_function.h"

// A framework object made from Python (an executor, a loader, an input channel, an observer)
// keeps the Python callables it calls, and such a callable often refers back to that object's
// Python object (an observer that stops its executor). The binding library's instances show the
// collector nothing of what their C++ object holds, so such a cycle would never be freed, and
// with it the backend. Here the callables' cells are kept with the object's shared pointer, and
// the Python class shows them to the collector and drops them when it breaks a cycle.

namespace ryn::python_framework {

// The deleter of a framework object made from Python: it also keeps the cells of the callables
// that the object calls.
template <class T>
struct CallableOwner {
    CallableCells cells;

    void operator()(T* object) const { delete object; }
};

// A new T under shared ownership, owning `cells`.
template <class T, class... Arguments>
std::shared_ptr<T> make_callable_owner(CallableCells cells, Arguments&&... arguments) {
    return std::shared_ptr<T>(new T(std::forward<Arguments>(arguments)...),
                              CallableOwner<T>{std::move(cells)});
}

// The deleter of the object that `instance` holds, or null when it holds none made above (an
// object that refers into its owner, for one).
template <class T>
CallableOwner<T>* find_callable_owner(PyObject* instance) {
    void* const held = boost::python::converter::get_lvalue_from_python(
        instance, boost::python::converter::registered<std::shared_ptr<T>>::converters);
    if (held == nullptr) {
        return nullptr;
    }
    return std::get_deleter<CallableOwner<T>>(*static_cast<std::shared_ptr<T>*>(held));
}

// Lets the collector see, and clear, the callables of the T objects of the Python class `cls`.
// The class's instances keep no other Python object but their type (their dictionary is not
// shown to the collector by the binding library either), so these slots replace the generic ones.
template <class T>
void show_callables_to_collector(const boost::python::object& cls) {
    auto* const type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_traverse = [](PyObject* instance, visitproc visit, void* arg) -> int {
        if (const CallableOwner<T>* owner = find_callable_owner<T>(instance)) {
            for (const auto& cell : owner->cells) {
                if (const int result = cell->traverse(visit, arg)) {
                    return result;
                }
            }
        }
        // An instance of a heap type holds its type.
        Py_VISIT(Py_TYPE(instance));
        return 0;
    };
    type->tp_clear = [](PyObject* instance) -> int {
        if (CallableOwner<T>* owner = find_callable_owner<T>(instance)) {
            for (const auto& cell : owner->cells) {
                cell->clear();
            }
        }
        return 0;
    };
}

}  // namespace ryn::python_framework
