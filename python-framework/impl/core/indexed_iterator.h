#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <boost/python.hpp>

namespace ryn::python_framework {

// A Python iterator over a population's or projection's elements that yields copies. It walks by
// position and compares with the current size at every step, so elements added or removed while
// it runs never make it read released storage. It keeps its container alive.
template <class Container>
class IndexedIterator {
public:
    explicit IndexedIterator(std::shared_ptr<Container> container)
        : container_(std::move(container)) {}

    boost::python::object next() {
        const Container& container = *container_;
        if (position_ >= container.size()) {
            PyErr_SetNone(PyExc_StopIteration);
            boost::python::throw_error_already_set();
        }
        return boost::python::object(container[position_++]);
    }

    // Registers the iterator class in the current scope (the container's class).
    static void register_class() {
        boost::python::class_<IndexedIterator>("iterator", boost::python::no_init)
            .def("__iter__", boost::python::objects::identity_function())
            .def("__next__", &IndexedIterator::next);
    }

private:
    std::shared_ptr<Container> container_;
    size_t position_ = 0;
};

}  // namespace ryn::python_framework
