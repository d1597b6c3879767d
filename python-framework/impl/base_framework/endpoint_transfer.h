#pragma once

#include <memory>

#include <boost/python.hpp>

#include <ryn/core/message_endpoint.h>

namespace ryn::python_framework {

// Moves the endpoint out of a Python MessageEndpoint object that owns it (one made by
// create_endpoint), which then holds no endpoint: calls on it are refused instead of reaching a
// moved-from endpoint. A backend's own endpoint, or one already moved, raises TypeError, since
// taking it would leave its owner with a dead endpoint.
inline core::MessageEndpoint take_endpoint(const boost::python::object& endpoint) {
    namespace bp = boost::python;
    bp::extract<std::shared_ptr<core::MessageEndpoint>&> owned(endpoint);
    if (!owned.check()) {
        PyErr_SetString(PyExc_TypeError,
                        "Passed endpoint is not owned by its Python object (a backend's own "
                        "endpoint cannot be moved).");
        bp::throw_error_already_set();
    }
    std::shared_ptr<core::MessageEndpoint>& holder = owned();
    if (!holder) {
        PyErr_SetString(PyExc_TypeError,
                        "Passed endpoint was already moved into a channel or an observer.");
        bp::throw_error_already_set();
    }
    core::MessageEndpoint taken(std::move(*holder));
    holder.reset();
    return taken;
}

}  // namespace ryn::python_framework
