#pragma once

#include <ryn/core/uid.h>

namespace ryn::python_framework {

// A copy of the entity's UID: the getter of every get_uid method of the base-framework classes.
template <class Entity>
core::UID get_entity_uid(const Entity& entity) {
    return entity.get_uid();
}

}  // namespace ryn::python_framework
