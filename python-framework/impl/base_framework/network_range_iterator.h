#pragma once

#include <cstddef>
#include <utility>

#include <boost/python.hpp>

#include <ryn/framework/network.h>

#include "base_framework/models_being_loaded.h"

namespace ryn::python_framework {

// A Python iterator over a network's populations or projections that yields copies. It walks by
// position and compares with the current count at every step, so entities added or removed while
// it runs never make it read released storage; it refuses to go on while the network's model is
// being loaded. It keeps the Python network object alive.
template <class Container, const Container& (framework::Network::*Entities)() const>
class NetworkRangeIterator {
public:
    explicit NetworkRangeIterator(boost::python::object network)
        : owner_(std::move(network)),
          network_(boost::python::extract<const framework::Network&>(owner_)()) {}

    boost::python::object next() {
        if (is_being_loaded(network_)) {
            set_model_being_loaded_error();
            boost::python::throw_error_already_set();
        }
        const Container& entities = (network_.*Entities)();
        if (position_ >= entities.size()) {
            PyErr_SetNone(PyExc_StopIteration);
            boost::python::throw_error_already_set();
        }
        return boost::python::object(entities[position_++]);
    }

    // Registers the iterator class in the current scope (the network class).
    static void register_class(const char* name) {
        boost::python::class_<NetworkRangeIterator>(name, boost::python::no_init)
            .def("__iter__", boost::python::objects::identity_function())
            .def("__next__", &NetworkRangeIterator::next);
    }

private:
    boost::python::object owner_;
    const framework::Network& network_;
    size_t position_ = 0;
};

using PopulationRangeIterator = NetworkRangeIterator<framework::Network::PopulationContainer,
                                                     &framework::Network::get_populations>;
using ProjectionRangeIterator = NetworkRangeIterator<framework::Network::ProjectionContainer,
                                                     &framework::Network::get_projections>;

}  // namespace ryn::python_framework
