#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <boost/python.hpp>

#include "core/bus_guard.h"
#include "core/callable_cell.h"

// How a Python object holds a C++ object that works on a bus (an endpoint, a channel, an
// observer, a loader, an executor): through a shared pointer whose deleter keeps what the
// bindings need besides the object. The binding library's instances show the garbage collector
// nothing of what their C++ object holds, so a callable that refers back to its object's Python
// object (an observer that stops its executor) would keep both for good; the callables' cells are
// therefore kept here too, shown to the collector and dropped when it breaks a cycle.

namespace ryn::python_framework {

template <class T>
struct PythonHeld {
    // An object owned here, calling `cells`.
    explicit PythonHeld(std::shared_ptr<BusGuard> guard, CallableCells cells = {})
        : guard(std::move(guard)), cells(std::move(cells)) {}
    // An object that lives inside `owner`.
    PythonHeld(std::shared_ptr<BusGuard> guard, std::shared_ptr<void> owner)
        : guard(std::move(guard)), owner(std::move(owner)) {}

    // The guard of the bus that the object works on.
    std::shared_ptr<BusGuard> guard;
    // What the object lives inside (an executor for its channels, a backend for its endpoint),
    // kept alive here; empty when the object is owned here.
    std::shared_ptr<void> owner;
    // The Python callables that the object calls.
    CallableCells cells;
    // The object's contents were moved away (an endpoint into a channel or an observer); read and
    // written with `guard` held.
    bool moved = false;

    void operator()(T* object) const {
        if (!owner) {
            delete object;
        }
    }
};

// An object owned by the returned pointer.
template <class T>
std::shared_ptr<T> hold_for_python(std::unique_ptr<T> object, PythonHeld<T> held) {
    return std::shared_ptr<T>(object.release(), std::move(held));
}

// The shared pointer that a Python instance of T's class holds, or null.
template <class T>
std::shared_ptr<T>* held_pointer(PyObject* instance) {
    return static_cast<std::shared_ptr<T>*>(boost::python::converter::get_lvalue_from_python(
        instance, boost::python::converter::registered<std::shared_ptr<T>>::converters));
}

// The deleter of the object that a Python instance holds, or null when it holds none made above.
template <class T>
PythonHeld<T>* find_python_held(PyObject* instance) {
    std::shared_ptr<T>* const pointer = held_pointer<T>(instance);
    return pointer == nullptr ? nullptr : std::get_deleter<PythonHeld<T>>(*pointer);
}

// The object of a Python instance of its class, with its deleter.
template <class T>
struct HeldObject {
    T* object;
    PythonHeld<T>* held;
};

// A TypeError naming `class_name` for any other object.
template <class T>
HeldObject<T> held_object(const boost::python::object& instance, const char* class_name) {
    std::shared_ptr<T>* const pointer = held_pointer<T>(instance.ptr());
    PythonHeld<T>* const held =
        pointer == nullptr ? nullptr : std::get_deleter<PythonHeld<T>>(*pointer);
    if (held == nullptr) {
        PyErr_Format(PyExc_TypeError, "a %s is expected, not %.200s", class_name,
                     Py_TYPE(instance.ptr())->tp_name);
        boost::python::throw_error_already_set();
    }
    return {pointer->get(), held};
}

// Installs `object` as what `instance` (a Python instance under construction) holds.
template <class T>
void install_in_instance(PyObject* instance, std::shared_ptr<T> object) {
    using Holder = boost::python::objects::pointer_holder<std::shared_ptr<T>, T>;
    void* const memory = Holder::allocate(
        instance, offsetof(boost::python::objects::instance<>, storage), sizeof(Holder));
    try {
        (new (memory) Holder(std::move(object)))->install(instance);
    } catch (...) {
        Holder::deallocate(instance, memory);
        throw;
    }
}

// Lets the collector see, and clear, the callables of the T objects of the Python class `cls`.
// The class's instances keep no other Python object but their type (their dictionary is not
// shown to the collector by the binding library either), so these slots replace the generic ones.
template <class T>
void show_callables_to_collector(const boost::python::object& cls) {
    auto* const type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_traverse = [](PyObject* instance, visitproc visit, void* arg) -> int {
        if (const PythonHeld<T>* held = find_python_held<T>(instance)) {
            for (const auto& cell : held->cells) {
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
        if (PythonHeld<T>* held = find_python_held<T>(instance)) {
            for (const auto& cell : held->cells) {
                cell->clear();
            }
        }
        return 0;
    };
}

}  // namespace ryn::python_framework
