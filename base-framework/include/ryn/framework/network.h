#pragma once

#include <ryn/core/core.h>
#include <ryn/core/population.h>
#include <ryn/core/projection.h>

#include <cstddef>
#include <vector>

namespace ryn::framework {

// A network: populations and projections held by value, each identified by its UID.
class Network {
public:
    using PopulationContainer = std::vector<core::AllPopulationsVariant>;
    using ProjectionContainer = std::vector<core::AllProjectionsVariant>;
    using PopulationIterator = PopulationContainer::iterator;
    using PopulationConstIterator = PopulationContainer::const_iterator;
    using ProjectionIterator = ProjectionContainer::iterator;
    using ProjectionConstIterator = ProjectionContainer::const_iterator;

    Network() = default;
    explicit Network(const core::UID& uid) : base_{uid, {}} {}

    // An entity whose UID the network already holds is refused with std::invalid_argument:
    // every later look-up names entities by UID.
    void add_population(core::AllPopulationsVariant&& population);
    void add_projection(core::AllProjectionsVariant&& projection);

    // An unknown UID throws std::out_of_range naming it.
    core::AllPopulationsVariant& get_population(const core::UID& population_uid);
    const core::AllPopulationsVariant& get_population(const core::UID& population_uid) const;
    core::AllProjectionsVariant& get_projection(const core::UID& projection_uid);
    const core::AllProjectionsVariant& get_projection(const core::UID& projection_uid) const;

    // An unknown UID throws std::out_of_range naming it; nothing is removed then.
    void remove_population(const core::UID& population_uid);
    void remove_projection(const core::UID& projection_uid);

    PopulationIterator begin_populations() { return populations_.begin(); }
    PopulationIterator end_populations() { return populations_.end(); }
    PopulationConstIterator begin_populations() const { return populations_.cbegin(); }
    PopulationConstIterator end_populations() const { return populations_.cend(); }
    ProjectionIterator begin_projections() { return projections_.begin(); }
    ProjectionIterator end_projections() { return projections_.end(); }
    ProjectionConstIterator begin_projections() const { return projections_.cbegin(); }
    ProjectionConstIterator end_projections() const { return projections_.cend(); }

    // The containers themselves, in the form a backend loads them.
    const PopulationContainer& get_populations() const { return populations_; }
    const ProjectionContainer& get_projections() const { return projections_; }

    size_t populations_count() const { return populations_.size(); }
    size_t projections_count() const { return projections_.size(); }

    const core::UID& get_uid() const { return base_.uid_; }
    core::TagMap& get_tags() { return base_.tags_; }

private:
    core::BaseData base_;
    PopulationContainer populations_;
    ProjectionContainer projections_;
};

}  // namespace ryn::framework
