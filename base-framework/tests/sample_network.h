/*
 * Builds fixed test data for round trips. distinct_record fills any record that
 * sonata::visit_fields can walk with values derived from a seed and the field's position.
 * sample_network uses it to make one population per alternative of core::AllPopulationsVariant and
 * one projection per alternative of core::AllProjectionsVariant, each projection leading into the
 * population after the one it starts from. So the populations must outnumber the projections.
 */
#pragma once

#include <ryn/framework/network.h>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "record_fields.h"

namespace ryn::framework::testing {

// A record whose every field holds a value that differs from its default and from the same field
// of the neighbouring records.
template <class Record>
Record distinct_record(size_t seed) {
    Record record{};
    size_t field_number = 0;
    sonata::visit_fields(record, [&](const char*, auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        // Seed 1 gives its first field 1 * 31 + 0 + 2 = 33 and its second 34; seeds one apart give
        // the same field values 31 apart.
        const size_t value = seed * 31 + field_number++ + 2;
        if constexpr (std::is_same_v<T, bool>) {
            // A bool only takes the negation of its default, whatever the seed.
            field = !field;
        } else if constexpr (std::is_enum_v<T>) {
            // Enums take the underlying values 0, 1 or 2; value 33 gives 0.
            field = static_cast<T>(value % 3);
        } else if constexpr (std::is_same_v<T, std::vector<uint64_t>>) {
            // A vector gets value % 4 copies of value, so value 36 gives an empty vector and 33
            // gives one element 33.
            field.assign(value % 4, value);
        } else if constexpr (std::is_floating_point_v<T>) {
            // The added 0.25 is exact in binary floating point, so seed 0, field 0 becomes exactly
            // 2.25.
            field = static_cast<T>(value) + static_cast<T>(0.25);
        } else {
            field = static_cast<T>(value);
        }
    });
    return record;
}

// One population of every neuron model and one projection of every synapse model, with a nil
// presynaptic UID, an unlocked projection and "io_type" tags among them.
inline Network sample_network() {
    Network network;
    std::vector<core::UID> populations;
    boost::mp11::mp_for_each<
        boost::mp11::mp_iota_c<std::variant_size_v<core::AllPopulationsVariant>>>([&](auto index) {
        using Population =
            std::variant_alternative_t<decltype(index)::value, core::AllPopulationsVariant>;
        Population population(
            [](size_t i) {
                return std::optional(distinct_record<typename Population::NeuronParameters>(i));
            },
            index + 2);
        // Only the third population carries the output io_type tag.
        if (index == 2) population.get_tags()[core::tags::io_type_tag] = core::tags::IOType::output;
        populations.push_back(population.get_uid());
        network.add_population(std::move(population));
    });
    boost::mp11::mp_for_each<
        boost::mp11::mp_iota_c<std::variant_size_v<core::AllProjectionsVariant>>>([&](auto index) {
        using Projection =
            std::variant_alternative_t<decltype(index)::value, core::AllProjectionsVariant>;
        using Synapse = typename Projection::Synapse;
        using Record = std::tuple_element_t<0, Synapse>;
        // Projection 0 is the input projection with the nil presynaptic UID; every later
        // projection k starts at population k and all of them end at population k + 1.
        const core::UID presynaptic = index == 0 ? core::UID(false) : populations[index];
        Projection projection(
            presynaptic, populations[index + 1],
            [](size_t i) {
                // Synapse i runs from neuron i * 3 % 5 to neuron i % 2, so the 7 synapses of
                // projection 0 have presynaptic indexes 0, 3, 1, 4, 2, 0, 3.
                return std::optional(Synapse{distinct_record<Record>(i), i * 3 % 5, i % 2});
            },
            7 + index);
        if (index == 0) projection.get_tags()[core::tags::io_type_tag] = core::tags::IOType::input;
        if (index == 1) projection.unlock_weights();
        network.add_projection(std::move(projection));
    });
    return network;
}

}  // namespace ryn::framework::testing
