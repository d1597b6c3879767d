#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/python.hpp>
#include <boost/python/object/inheritance.hpp>
#include <boost/python/object/make_instance.hpp>

namespace ryn::python_framework {

namespace detail {

template <class Container>
using element_type = std::remove_cvref_t<decltype(std::declval<Container&>()[0])>;

// Holds a container and a position instead of an address: the element is looked up again on
// every use, and a position past the end (after removals) holds nothing, so a stale reference is
// refused instead of reading released storage.
template <class Container>
class ElementReferenceHolder : public boost::python::instance_holder {
public:
    using Element = element_type<Container>;

    struct Target {
        std::shared_ptr<Container> container;
        size_t index;
    };

    explicit ElementReferenceHolder(Target& target)
        : container_(std::move(target.container)), index_(target.index) {}

private:
    void* holds(boost::python::type_info dst_t, bool) override {
        if (index_ >= container_->size()) {
            return nullptr;
        }
        Element* element = &(*container_)[index_];
        const boost::python::type_info src_t = boost::python::type_id<Element>();
        return src_t == dst_t ? element
                              : boost::python::objects::find_static_type(element, src_t, dst_t);
    }

    std::shared_ptr<Container> container_;
    size_t index_;
};

template <class Container>
struct make_element_reference_instance
    : boost::python::objects::make_instance_impl<element_type<Container>,
                                                 ElementReferenceHolder<Container>,
                                                 make_element_reference_instance<Container>> {
    using Holder = ElementReferenceHolder<Container>;

    static PyTypeObject* get_class_object(typename Holder::Target&) {
        return boost::python::converter::registered<element_type<Container>>::converters
            .get_class_object();
    }

    static Holder* construct(void* storage, PyObject*, typename Holder::Target& target) {
        return new (storage) Holder(target);
    }
};

}  // namespace detail

// An object of the element's record class that refers to the element at `index` inside the
// container (changes made through it change the container) and keeps the container alive.
template <class Container>
boost::python::object make_element_reference(std::shared_ptr<Container> container, size_t index) {
    typename detail::ElementReferenceHolder<Container>::Target target{std::move(container), index};
    PyObject* instance = detail::make_element_reference_instance<Container>::execute(target);
    return boost::python::object(boost::python::handle<>(instance));
}

}  // namespace ryn::python_framework
