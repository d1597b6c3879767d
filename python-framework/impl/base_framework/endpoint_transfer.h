#pragma once

#include <boost/python.hpp>

#include <ryn/core/message_endpoint.h>

#include "core/python_endpoint.h"
#include "core/python_held.h"

namespace ryn::python_framework {

// With the interpreter lock: the Python MessageEndpoint object whose endpoint a channel or an
// observer is to take over. Only an endpoint that its Python object owns (one made by
// create_endpoint) can be taken: a backend's own endpoint raises TypeError, since taking it would
// leave the backend with a dead endpoint.
inline HeldObject<core::MessageEndpoint> endpoint_to_take(const boost::python::object& endpoint) {
    const HeldObject<core::MessageEndpoint> found = python_endpoint(endpoint);
    if (found.held->owner) {
        PyErr_SetString(PyExc_TypeError,
                        "Passed endpoint is not owned by its Python object (a backend's own "
                        "endpoint cannot be moved).");
        boost::python::throw_error_already_set();
    }
    return found;
}

// With the endpoint's guard held: moves the endpoint out of its Python object, which refuses
// every later call with RuntimeError (as this does for an endpoint taken already).
inline core::MessageEndpoint take_endpoint(const HeldObject<core::MessageEndpoint>& endpoint) {
    core::MessageEndpoint taken(std::move(usable_endpoint(endpoint)));
    endpoint.held->moved = true;
    return taken;
}

}  // namespace ryn::python_framework
