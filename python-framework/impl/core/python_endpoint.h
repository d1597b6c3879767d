#pragma once

#include <stdexcept>

#include <boost/python.hpp>

#include <ryn/core/message_endpoint.h>

#include "core/python_held.h"

namespace ryn::python_framework {

// The endpoint of a Python MessageEndpoint object, with its holder; a TypeError for any other
// object.
inline HeldObject<core::MessageEndpoint> python_endpoint(const boost::python::object& endpoint) {
    return held_object<core::MessageEndpoint>(endpoint, "MessageEndpoint");
}

// With the endpoint's guard held: the endpoint, unless its contents were moved into a channel or
// an observer (then std::runtime_error, a RuntimeError in Python).
inline core::MessageEndpoint& usable_endpoint(const HeldObject<core::MessageEndpoint>& endpoint) {
    if (endpoint.held->moved) {
        throw std::runtime_error(
            "This endpoint was moved into a channel or an observer, which owns it now; it can no "
            "longer be used through this object.");
    }
    return *endpoint.object;
}

}  // namespace ryn::python_framework
