#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>
#include <boost/python.hpp>

#include <ryn/core/messaging/messages.h>

#include "core/python_class_name.h"

namespace ryn::python_framework {

// Calls `action` with a std::type_identity of the message type that an exported message class
// names (SpikeMessage or SynapticImpactMessage), or `other` with the class name for any other
// exported class. Message types are told apart by the class's name alone.
template <class Action, class Other>
decltype(auto) dispatch_message_class(const boost::python::object& message_class, Action&& action,
                                      Other&& other) {
    const std::string name = get_py_class_name(message_class);
    SPDLOG_TRACE("Message class name: {}.", name);
    if (name == "SpikeMessage") {
        return action(std::type_identity<core::messaging::SpikeMessage>(), name);
    }
    if (name == "SynapticImpactMessage") {
        return action(std::type_identity<core::messaging::SynapticImpactMessage>(), name);
    }
    return other(name);
}

[[noreturn]] inline void raise_not_a_message_class() {
    PyErr_SetString(PyExc_TypeError, "Passed object is not a message class.");
    boost::python::throw_error_already_set();
    // throw_error_already_set always throws; this keeps the compiler's flow analysis informed.
    throw boost::python::error_already_set();
}

}  // namespace ryn::python_framework
