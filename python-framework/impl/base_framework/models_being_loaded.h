#pragma once

#include <algorithm>
#include <vector>

#include <boost/python.hpp>

#include <ryn/framework/model.h>
#include <ryn/framework/network.h>

namespace ryn::python_framework {

// The models whose content a binding has taken out of their Python objects to load it on a bus;
// read and changed with the interpreter lock held.
inline std::vector<const framework::Model*>& models_being_loaded() {
    static std::vector<const framework::Model*> models;
    return models;
}

// Whether `model`, or the model whose network `network` is, is being loaded: its Python object
// holds an emptied model until the load has ended. With the interpreter lock held.
inline bool is_being_loaded(const framework::Model& model) {
    return std::ranges::find(models_being_loaded(), &model) != models_being_loaded().end();
}

inline bool is_being_loaded(const framework::Network& network) {
    return std::ranges::any_of(models_being_loaded(), [&network](const framework::Model* model) {
        return &model->get_network() == &network;
    });
}

// Sets Python's error to the refusal of a call that would read or change a model being loaded.
inline void set_model_being_loaded_error() {
    PyErr_SetString(PyExc_RuntimeError,
                    "The model is being loaded into a backend: its network and channels can be "
                    "read or changed once the load has ended.");
}

// The call policy of the bindings that read or change a model or a network: a call with a model
// being loaded, or the network of one, among its arguments is refused with RuntimeError, so that
// it neither sees the model emptied nor makes a change that the end of the load overwrites.
struct RefusedDuringModelLoad : boost::python::default_call_policies {
    static bool precall(PyObject* arguments) {
        namespace converter = boost::python::converter;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(arguments); ++i) {
            PyObject* const argument = PyTuple_GET_ITEM(arguments, i);
            const auto* const model =
                static_cast<const framework::Model*>(converter::get_lvalue_from_python(
                    argument, converter::registered<framework::Model>::converters));
            const auto* const network =
                static_cast<const framework::Network*>(converter::get_lvalue_from_python(
                    argument, converter::registered<framework::Network>::converters));
            if ((model != nullptr && is_being_loaded(*model)) ||
                (network != nullptr && is_being_loaded(*network))) {
                set_model_being_loaded_error();
                return false;
            }
        }
        return true;
    }

    // A constructor's arguments, which the binding library hands over offset past the instance;
    // all of them are looked at.
    template <class Arguments, class Offset>
    static bool precall(const boost::python::detail::offset_args<Arguments, Offset>& arguments) {
        return precall(arguments.base);
    }
};

}  // namespace ryn::python_framework
