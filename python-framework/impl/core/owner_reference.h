#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>

#include <boost/python.hpp>
#include <boost/python/object/inheritance.hpp>
#include <boost/python/object/make_instance.hpp>

#include "core/element_index.h"

namespace ryn::python_framework {

namespace detail {

// Locates a field of the owner record.
template <class Owner, class Field>
struct FieldLocator {
    Field Owner::*member;

    Field* operator()(Owner& owner) const { return &(owner.*member); }
};

// Locates an element of the owner container by position; a position past the end sets a Python
// IndexError, which the binding library passes on as the reason why the object did not convert.
template <class Container>
struct ElementLocator {
    size_t index;
    const char* element_name;

    auto* operator()(Container& container) const {
        decltype(&container[0]) element = nullptr;
        try {
            check_element_index(index, container.size(), element_name);
            element = &container[index];
        } catch (const std::out_of_range& error) {
            PyErr_SetString(PyExc_IndexError, error.what());
        }
        return element;
    }
};

// Holds the owner's Python object and a locator instead of an address: the target is looked up
// again through the owner on every use, so a container that grows, shrinks or moves its storage
// never leaves this object pointing into released memory.
template <class Owner, class Target, class Locator>
class OwnerReferenceHolder : public boost::python::instance_holder {
public:
    struct Source {
        boost::python::object owner;
        Locator locator;
    };

    explicit OwnerReferenceHolder(Source& source)
        : owner_(std::move(source.owner)), locator_(source.locator) {}

private:
    void* holds(boost::python::type_info dst_t, bool) override {
        void* owner = boost::python::converter::get_lvalue_from_python(
            owner_.ptr(), boost::python::converter::registered<Owner>::converters);
        if (owner == nullptr) {
            return nullptr;
        }
        Target* target = locator_(*static_cast<Owner*>(owner));
        if (target == nullptr) {
            return nullptr;
        }
        const boost::python::type_info src_t = boost::python::type_id<Target>();
        return src_t == dst_t ? target
                              : boost::python::objects::find_static_type(target, src_t, dst_t);
    }

    boost::python::object owner_;
    Locator locator_;
};

template <class Owner, class Target, class Locator>
struct make_owner_reference_instance : boost::python::objects::make_instance_impl<
                                           Target, OwnerReferenceHolder<Owner, Target, Locator>,
                                           make_owner_reference_instance<Owner, Target, Locator>> {
    using Holder = OwnerReferenceHolder<Owner, Target, Locator>;

    static PyTypeObject* get_class_object(typename Holder::Source&) {
        return boost::python::converter::registered<Target>::converters.get_class_object();
    }

    static Holder* construct(void* storage, PyObject*, typename Holder::Source& source) {
        return new (storage) Holder(source);
    }
};

}  // namespace detail

// An object of the target's class that refers to what `locator` finds inside the C++ object of
// `owner` (changes made through it change the owner) and keeps `owner` alive.
template <class Owner, class Target, class Locator>
boost::python::object make_owner_reference(boost::python::object owner, Locator locator) {
    typename detail::OwnerReferenceHolder<Owner, Target, Locator>::Source source{std::move(owner),
                                                                                 locator};
    PyObject* instance =
        detail::make_owner_reference_instance<Owner, Target, Locator>::execute(source);
    return boost::python::object(boost::python::handle<>(instance));
}

// A property getter that hands out the field as an object referring into the record.
template <class Owner, class Field>
boost::python::object field_reference_getter(Field Owner::*member) {
    const detail::FieldLocator<Owner, Field> locator{member};
    return boost::python::make_function(
        [locator](boost::python::back_reference<Owner&> owner) {
            return make_owner_reference<Owner, Field>(owner.source(), locator);
        },
        boost::python::default_call_policies(),
        boost::mpl::vector<boost::python::object, boost::python::back_reference<Owner&>>());
}

}  // namespace ryn::python_framework
