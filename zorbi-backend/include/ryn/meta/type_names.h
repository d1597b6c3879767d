#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>
#include <boost/mp11/utility.hpp>

namespace ryn::meta {

// For each type of SupportedTypes, in its order, the name that `names` holds at that type's
// position in AllTypes.
template <typename AllTypes, typename SupportedTypes, typename NamesContainer>
std::vector<std::string> get_supported_type_names(const NamesContainer& names) {
    std::vector<std::string> result;
    result.reserve(boost::mp11::mp_size<SupportedTypes>::value);
    // Model types are incomplete tags, so they are visited wrapped in mp_identity.
    using Wrapped = boost::mp11::mp_transform<boost::mp11::mp_identity, SupportedTypes>;
    boost::mp11::mp_for_each<Wrapped>([&](auto identity) {
        using Type = typename decltype(identity)::type;
        constexpr size_t position = boost::mp11::mp_find<AllTypes, Type>::value;
        static_assert(position < boost::mp11::mp_size<AllTypes>::value,
                      "a supported type must be in the complete list");
        result.emplace_back(std::get<position>(names));
    });
    return result;
}

}  // namespace ryn::meta
