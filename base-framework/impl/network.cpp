/*
 * Keeps a network's populations and projections in two lists of variants, each entity found by the
 * UID of whichever alternative it holds. Adding an entity whose UID is already in the same list
 * throws invalid_argument. Getting or removing an unknown UID throws out_of_range, so callers
 * never see an end iterator. The two lists are checked separately, so a population and a
 * projection may carry the same UID.
 */
#include <fmt/format.h>
#include <ryn/framework/network.h>

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace ryn::framework {

namespace {

template <class Variant>
const core::UID& uid_of(const Variant& entity) {
    // Returns a reference to the alternative's own UID, valid for as long as the entity stays in
    // its container.
    return std::visit(
        [](const auto& alternative) -> const core::UID& { return alternative.get_uid(); }, entity);
}

// The container's constness is deduced, so the const getters search with const iterators.
template <class Container>
auto find_entity(Container& entities, const core::UID& uid) {
    return std::find_if(entities.begin(), entities.end(),
                        [&uid](const auto& entity) { return uid_of(entity) == uid; });
}

template <class Container>
auto checked_position(Container& entities, const core::UID& uid, const core::UID& network_uid,
                      const char* kind) {
    const auto found = find_entity(entities, uid);
    if (found == entities.end()) {
        throw std::out_of_range(
            fmt::format("network {} holds no {} with UID {}", network_uid, kind, uid));
    }
    return found;
}

template <class Container, class Variant>
void add_entity(Container& entities, Variant&& entity, const core::UID& network_uid,
                const char* kind) {
    // The UID is read through the entity before the move, and it is used only until the push_back.
    const core::UID& uid = uid_of(entity);
    if (find_entity(entities, uid) != entities.end()) {
        throw std::invalid_argument(
            fmt::format("network {} already holds a {} with UID {}", network_uid, kind, uid));
    }
    entities.push_back(std::move(entity));
}

}  // namespace

void Network::add_population(core::AllPopulationsVariant&& population) {
    add_entity(populations_, std::move(population), get_uid(), "population");
}

void Network::add_projection(core::AllProjectionsVariant&& projection) {
    add_entity(projections_, std::move(projection), get_uid(), "projection");
}

core::AllPopulationsVariant& Network::get_population(const core::UID& population_uid) {
    return *checked_position(populations_, population_uid, get_uid(), "population");
}

const core::AllPopulationsVariant& Network::get_population(const core::UID& population_uid) const {
    return *checked_position(populations_, population_uid, get_uid(), "population");
}

core::AllProjectionsVariant& Network::get_projection(const core::UID& projection_uid) {
    return *checked_position(projections_, projection_uid, get_uid(), "projection");
}

const core::AllProjectionsVariant& Network::get_projection(const core::UID& projection_uid) const {
    return *checked_position(projections_, projection_uid, get_uid(), "projection");
}

void Network::remove_population(const core::UID& population_uid) {
    // Erasing may shift the entities that follow, so references from earlier get_* calls may no
    // longer refer to the same entity.
    populations_.erase(checked_position(populations_, population_uid, get_uid(), "population"));
}

void Network::remove_projection(const core::UID& projection_uid) {
    projections_.erase(checked_position(projections_, projection_uid, get_uid(), "projection"));
}

}  // namespace ryn::framework
