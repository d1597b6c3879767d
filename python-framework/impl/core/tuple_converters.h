#pragma once

#include <cstddef>
#include <new>
#include <tuple>
#include <utility>

#include <boost/python.hpp>

// Conversions between C++ tuples and Python sequences: a synapse of a projection travels as a
// sequence of three items (record, presynaptic index, postsynaptic index).
namespace boost::python {

// A C++ tuple becomes a new Python tuple, each element converted by value.
template <class TTuple>
struct to_py_tuple {
    static PyObject* convert(const TTuple& c_tuple) {
        list items;
        std::apply([&items](const auto&... element) { (items.append(object(element)), ...); },
                   c_tuple);
        return incref(tuple(items).ptr());
    }
};

// A Python sequence of exactly as many items as the tuple has elements, each item convertible to
// its element, becomes a new C++ tuple.
template <class TTuple>
struct from_py_sequence {
    static constexpr std::size_t size = std::tuple_size_v<TTuple>;

    static void* convertible(PyObject* py_obj) {
        if (!PySequence_Check(py_obj) || !PyObject_HasAttrString(py_obj, "__len__")) {
            return nullptr;
        }
        const Py_ssize_t length = PySequence_Size(py_obj);
        if (length < 0) {
            throw_error_already_set();
        }
        if (static_cast<std::size_t>(length) != size) {
            return nullptr;
        }
        return items_convertible(py_obj, std::make_index_sequence<size>()) ? py_obj : nullptr;
    }

    static void construct(PyObject* py_obj, converter::rvalue_from_python_stage1_data* data) {
        void* storage =
            reinterpret_cast<converter::rvalue_from_python_storage<TTuple>*>(data)->storage.bytes;
        // Recorded before the items are read, so that a failing item destroys the tuple.
        auto* c_tuple = new (storage) TTuple();
        data->convertible = storage;
        fill_items(py_obj, *c_tuple, std::make_index_sequence<size>());
    }

private:
    static object item(PyObject* py_obj, std::size_t index) {
        return object(handle<>(PySequence_GetItem(py_obj, static_cast<Py_ssize_t>(index))));
    }

    // Checks without converting, and stops at the first item that does not convert.
    template <std::size_t... I>
    static bool items_convertible(PyObject* py_obj, std::index_sequence<I...>) {
        return (... && converter::rvalue_from_python_stage1(
                           item(py_obj, I).ptr(),
                           converter::registered<std::tuple_element_t<I, TTuple>>::converters)
                           .convertible);
    }

    template <std::size_t... I>
    static void fill_items(PyObject* py_obj, TTuple& c_tuple, std::index_sequence<I...>) {
        ((std::get<I>(c_tuple) = extract<std::tuple_element_t<I, TTuple>>(item(py_obj, I))()), ...);
    }
};

// Installs both directions for one tuple type.
template <class TTuple>
void register_tuple() {
    to_python_converter<TTuple, to_py_tuple<TTuple>>();
    converter::registry::push_back(&from_py_sequence<TTuple>::convertible,
                                   &from_py_sequence<TTuple>::construct, type_id<TTuple>());
}

}  // namespace boost::python
