#pragma once

#include <variant>

#include <boost/python.hpp>

namespace ryn::python_framework {

// A population or projection variant goes to Python as a copy of the entity it holds, an object
// of the core module's class for its type; an alternative without a class raises TypeError.
template <class Variant>
struct variant_to_python {
    static PyObject* convert(const Variant& variant) {
        return std::visit(
            [](const auto& entity) {
                return boost::python::incref(boost::python::object(entity).ptr());
            },
            variant);
    }

    static void register_conversion() {
        boost::python::to_python_converter<Variant, variant_to_python>();
    }
};

}  // namespace ryn::python_framework
