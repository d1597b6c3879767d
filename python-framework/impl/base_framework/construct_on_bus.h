#pragma once

#include <memory>
#include <utility>

#include <boost/python.hpp>

#include "core/bus_call.h"
#include "core/bus_guard.h"
#include "core/callable_cell.h"
#include "core/python_held.h"

namespace ryn::python_framework {

// The finish of an `__init__` whose object is made on a bus: the Python instance `self` then
// holds the object (a unique pointer), with the bus's guard and the callables that it calls.
inline auto install_into(const boost::python::object& self, std::shared_ptr<BusGuard> guard,
                         CallableCells cells) {
    // `self` is borrowed: the call's arguments hold it.
    return [self = self.ptr(), guard = std::move(guard), cells = std::move(cells)](auto object) {
        using T = typename decltype(object)::element_type;
        install_in_instance(self, hold_for_python(std::move(object), PythonHeld<T>(guard, cells)));
        return boost::python::object();
    };
}

// From the body of an `__init__` whose construction works on a bus (an object that takes over an
// endpoint): `make` builds the object on the bus and returns it as a unique pointer.
template <class Make>
void construct_on_bus(const boost::python::object& self, std::shared_ptr<BusGuard> guard,
                      CallableCells cells, Make make) {
    hand_to_bus(guard, std::move(make), install_into(self, guard, std::move(cells)));
}

}  // namespace ryn::python_framework
