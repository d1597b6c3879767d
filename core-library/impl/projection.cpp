/*
 * Implements projections as a list of synapses in parameters_ plus a lazily built multi-view index
 * from presynaptic and postsynaptic neuron to synapse position. Every change to the list marks the
 * index stale. reindex rebuilds it only when find_synapses needs it, so additions and removals
 * stay cheap and the next search pays. Index entries are list positions, so any erase invalidates
 * them.
 */
#include <ryn/core/projection.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "projection_index.h"

namespace ryn::core {

// Delegates with a default-constructed UID; the first search builds the index through reindex.
template <class SynapseType>
Projection<SynapseType>::Projection(UID presynaptic_uid, UID postsynaptic_uid)
    : Projection(UID(), presynaptic_uid, postsynaptic_uid) {}

template <class SynapseType>
Projection<SynapseType>::Projection(UID uid, UID presynaptic_uid, UID postsynaptic_uid)
    : base_{uid, {}}, presynaptic_uid_(presynaptic_uid), postsynaptic_uid_(postsynaptic_uid) {
    SPDLOG_DEBUG(
        "Creating projection with UID = {}, presynaptic UID = {}, postsynaptic UID = {}...",
        base_.uid_, presynaptic_uid_, postsynaptic_uid_);
}

template <class SynapseType>
Projection<SynapseType>::Projection(UID presynaptic_uid, UID postsynaptic_uid,
                                    SynapseGenerator generator, size_t num_iterations)
    : Projection(UID(), presynaptic_uid, postsynaptic_uid, std::move(generator), num_iterations) {}

template <class SynapseType>
Projection<SynapseType>::Projection(UID uid, UID presynaptic_uid, UID postsynaptic_uid,
                                    SynapseGenerator generator, size_t num_iterations)
    : base_{uid, {}}, presynaptic_uid_(presynaptic_uid), postsynaptic_uid_(postsynaptic_uid) {
    SPDLOG_DEBUG(
        "Creating projection with UID = {}, presynaptic UID = {}, postsynaptic UID = {}, i = {}...",
        base_.uid_, presynaptic_uid_, postsynaptic_uid_, num_iterations);
    // Filled and indexed at once, so the first search needs no rebuild.
    fill(generator, num_iterations);
    reindex();
}

template <class SynapseType>
Projection<SynapseType>::Projection(const Projection& other)
    : base_(other.base_),
      presynaptic_uid_(other.presynaptic_uid_),
      postsynaptic_uid_(other.postsynaptic_uid_),
      is_locked_(other.is_locked_),
      parameters_(other.parameters_),
      // A stale index is never read, so only a current one is worth copying.
      index_(other.is_index_updated_ && other.index_ ? std::make_unique<Index>(*other.index_)
                                                     : nullptr),
      is_index_updated_(index_ != nullptr),
      shared_parameters_(other.shared_parameters_) {}

template <class SynapseType>
Projection<SynapseType>& Projection<SynapseType>::operator=(const Projection& other) {
    // Assigns from a temporary copy, so the copy constructor's rule for the index holds here too.
    if (this != &other) {
        *this = Projection(other);
    }
    return *this;
}

template <class SynapseType>
size_t Projection<SynapseType>::add_synapses(SynapseGenerator generator, size_t num_iterations) {
    const size_t size_before = parameters_.size();
    // Marked stale before filling, so a generator that throws midway still leaves the index stale.
    // Returns the synapses actually added: 10 iterations of which 3 yield nothing give 7.
    is_index_updated_ = false;
    fill(generator, num_iterations);
    return parameters_.size() - size_before;
}

template <class SynapseType>
void Projection<SynapseType>::fill(SynapseGenerator& generator, size_t num_iterations) {
    for (size_t i = 0; i < num_iterations; ++i) {
        // An empty result from the generator means no synapse for that iteration.
        if (auto synapse = generator(i)) {
            parameters_.push_back(std::move(*synapse));
        }
    }
}

template <class SynapseType>
void Projection<SynapseType>::reindex() const {
    // A current index is reused, but a null one is built even when the flag says current.
    if (is_index_updated_ && index_) return;
    // Stale until the rebuild has finished, so that a failed one is tried again.
    is_index_updated_ = false;
    if (!index_) {
        index_ = std::make_unique<Index>();
    }
    // An existing index is cleared and refilled rather than replaced.
    index_->clear();
    // One bucket array sized up front per view, instead of rehashing as the index grows.
    index_->template get<mi_presynaptic>().reserve(parameters_.size());
    index_->template get<mi_postsynaptic>().reserve(parameters_.size());
    index_->template get<mi_synapse_index>().reserve(parameters_.size());
    for (size_t i = 0; i < parameters_.size(); ++i) {
        // Keys each synapse by elements 1 and 2 of its tuple, the presynaptic one being element 1
        // as remove_presynaptic_neuron_synapses also uses, with i as its position.
        insert_to_index(*index_,
                        Connection{std::get<1>(parameters_[i]), std::get<2>(parameters_[i]), i});
    }
    is_index_updated_ = true;
}

template <class SynapseType>
std::vector<size_t> Projection<SynapseType>::find_synapses(size_t neuron_id,
                                                           Search search_criterion) const {
    // Rebuilds first after any change, so the returned positions match parameters_ as it stands.
    reindex();
    switch (search_criterion) {
        case Search::by_presynaptic:
            return find_indexes_by_type<mi_presynaptic>(*index_, neuron_id);
        case Search::by_postsynaptic:
            return find_indexes_by_type<mi_postsynaptic>(*index_, neuron_id);
    }
    // A criterion outside the two cases finds nothing.
    return {};
}

template <class SynapseType>
void Projection<SynapseType>::remove_synapse(size_t index) {
    if (index >= parameters_.size()) {
        throw std::out_of_range(
            fmt::format("synapse index {} out of range for a projection of {} synapses", index,
                        parameters_.size()));
    }
    // Erasing shifts every later synapse down one position, which makes the indexed positions
    // wrong.
    is_index_updated_ = false;
    parameters_.erase(parameters_.begin() + static_cast<std::ptrdiff_t>(index));
}

template <class SynapseType>
size_t Projection<SynapseType>::remove_synapse_if(std::function<bool(const Synapse&)> predicate) {
    const size_t size_before = parameters_.size();
    is_index_updated_ = false;
    // remove_if keeps the surviving synapses in order; the count removed is returned, 0 when
    // nothing matched.
    parameters_.erase(std::remove_if(parameters_.begin(), parameters_.end(), predicate),
                      parameters_.end());
    return size_before - parameters_.size();
}

template <class SynapseType>
size_t Projection<SynapseType>::remove_presynaptic_neuron_synapses(size_t neuron_index) {
    // Scans all synapses rather than using the index.
    return remove_synapse_if(
        [neuron_index](const Synapse& synapse) { return std::get<1>(synapse) == neuron_index; });
}

template <class SynapseType>
size_t Projection<SynapseType>::remove_postsynaptic_neuron_synapses(size_t neuron_index) {
    const size_t size_before = parameters_.size();
    // With the index stale, find_synapses rebuilds it, so the positions match parameters_ before
    // the removal.
    is_index_updated_ = false;
    auto positions = find_synapses(neuron_index, Search::by_postsynaptic);
    // remove_by_index needs ascending positions, and the view does not return them in that order
    // in general: {5, 2} becomes {2, 5}.
    std::sort(positions.begin(), positions.end());
    remove_by_index(parameters_, positions);
    // The index still describes the synapses before the removal.
    is_index_updated_ = false;
    return size_before - parameters_.size();
}

template class Projection<synapse_traits::DeltaSynapse>;
template class Projection<
    synapse_traits::STDP<synapse_traits::STDPAdditiveRule, synapse_traits::DeltaSynapse>>;
template class Projection<
    synapse_traits::STDP<synapse_traits::STDPSynapticResourceRule, synapse_traits::DeltaSynapse>>;

}  // namespace ryn::core
