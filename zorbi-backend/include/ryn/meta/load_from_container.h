#pragma once

#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/mp11/algorithm.hpp>

namespace ryn::meta {

// Replaces `target` by copies of the elements of `source` whose alternatives are in
// SupportedTypes. A valueless element fails with std::bad_variant_access, any other
// alternative with "Type is not supported."; the copies made before the failure stay.
template <typename SupportedTypes, typename SourceVariant, typename TargetContainer>
void load_from_container(const std::vector<SourceVariant>& source, TargetContainer& target) {
    target.clear();
    target.reserve(source.size());
    for (const auto& element : source) {
        std::visit(
            [&target](const auto& entity) {
                using Entity = std::decay_t<decltype(entity)>;
                if constexpr (boost::mp11::mp_contains<SupportedTypes, Entity>::value) {
                    target.emplace_back(std::in_place_type<Entity>, entity);
                } else {
                    throw std::runtime_error("Type is not supported.");
                }
            },
            element);
    }
}

}  // namespace ryn::meta
