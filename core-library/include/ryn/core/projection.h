#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include <ryn/core/core.h>
#include <ryn/synapse-traits/all_traits.h>

namespace ryn::core {

// Tags of the connection index's views.
struct mi_presynaptic {};
struct mi_postsynaptic {};
struct mi_synapse_index {};

template <class SynapseType>
class Projection {
public:
    // Synapse parameters, presynaptic neuron index, postsynaptic neuron index.
    using Synapse = std::tuple<synapse_traits::synapse_parameters<SynapseType>, size_t, size_t>;
    // Called with 0..count - 1; an empty result adds no synapse.
    using SynapseGenerator = std::function<std::optional<Synapse>(size_t call_index)>;

    enum class Search : int32_t {
        by_presynaptic = 0,
        by_postsynaptic = 1,
    };

    template <class SynapseT>
    struct SharedSynapseParametersT {
        synapse_traits::shared_synapse_parameters<SynapseT> synapses_parameters_;
    };

    template <template <class> class Rule, class BaseSynapseT>
    struct SharedSynapseParametersT<synapse_traits::STDP<Rule, BaseSynapseT>> {
        enum class ProcessingType : int32_t {
            STDPOnly = 0,
            STDPAndSpike = 1,
        };
        using ContainerType = std::unordered_map<UID, ProcessingType, uid_hash>;

        ContainerType stdp_populations_;
        synapse_traits::shared_synapse_parameters<synapse_traits::STDP<Rule, BaseSynapseT>>
            synapses_parameters_;
    };

    using SharedSynapseParameters = SharedSynapseParametersT<SynapseType>;

    Projection(UID presynaptic_uid, UID postsynaptic_uid);
    Projection(UID uid, UID presynaptic_uid, UID postsynaptic_uid);
    Projection(UID presynaptic_uid, UID postsynaptic_uid, SynapseGenerator generator,
               size_t num_iterations);
    Projection(UID uid, UID presynaptic_uid, UID postsynaptic_uid, SynapseGenerator generator,
               size_t num_iterations);

    // A copy carries the index along when it is current. A move hands the index over without
    // allocating, so containers of projections move them when they grow instead of copying them.
    Projection(const Projection& other);
    Projection(Projection&& other) noexcept = default;
    Projection& operator=(const Projection& other);
    Projection& operator=(Projection&& other) noexcept = default;
    ~Projection() = default;

    // Appends the generator's synapses and returns how many were added.
    size_t add_synapses(SynapseGenerator generator, size_t num_iterations);

    size_t size() const { return parameters_.size(); }

    // Non-const access may change neuron indexes, so it marks the connection index stale.
    Synapse& operator[](size_t index) {
        is_index_updated_ = false;
        return parameters_[index];
    }
    const Synapse& operator[](size_t index) const { return parameters_[index]; }

    auto begin() {
        is_index_updated_ = false;
        return parameters_.begin();
    }
    auto end() {
        is_index_updated_ = false;
        return parameters_.end();
    }
    auto begin() const { return parameters_.cbegin(); }
    auto end() const { return parameters_.cend(); }

    const UID& get_uid() const { return base_.uid_; }
    TagMap& get_tags() { return base_.tags_; }
    const TagMap& get_tags() const { return base_.tags_; }
    const UID& get_presynaptic() const { return presynaptic_uid_; }
    const UID& get_postsynaptic() const { return postsynaptic_uid_; }

    // An empty index describes an empty projection, so the index flag stays as it is.
    void clear() {
        parameters_.clear();
        if (index_) index_->clear();
    }

    void lock_weights() { is_locked_ = true; }
    void unlock_weights() { is_locked_ = false; }
    bool is_locked() const { return is_locked_; }

    SharedSynapseParameters& get_shared_parameters() { return shared_parameters_; }
    const SharedSynapseParameters& get_shared_parameters() const { return shared_parameters_; }

    // Numbers of the synapses that leave (by_presynaptic) or reach (by_postsynaptic) a neuron, in
    // no particular order; rebuilds a stale index first.
    std::vector<size_t> find_synapses(size_t neuron_id, Search search_criterion) const;

    void remove_synapse(size_t index);
    size_t remove_synapse_if(std::function<bool(const Synapse&)> predicate);
    size_t remove_presynaptic_neuron_synapses(size_t neuron_index);
    size_t remove_postsynaptic_neuron_synapses(size_t neuron_index);

private:
    using SynapsesContainer = std::vector<Synapse>;

    struct Connection {
        size_t from_;
        size_t to_;
        size_t index_;

        bool operator==(const Connection&) const = default;
    };

    using Index = boost::multi_index_container<
        Connection, boost::multi_index::indexed_by<
                        boost::multi_index::hashed_non_unique<
                            boost::multi_index::tag<mi_presynaptic>,
                            boost::multi_index::member<Connection, size_t, &Connection::from_>>,
                        boost::multi_index::hashed_non_unique<
                            boost::multi_index::tag<mi_postsynaptic>,
                            boost::multi_index::member<Connection, size_t, &Connection::to_>>,
                        boost::multi_index::hashed_unique<
                            boost::multi_index::tag<mi_synapse_index>,
                            boost::multi_index::member<Connection, size_t, &Connection::index_>>>>;

    void fill(SynapseGenerator& generator, size_t num_iterations);
    void reindex() const;

    BaseData base_;
    UID presynaptic_uid_;
    UID postsynaptic_uid_;
    bool is_locked_ = true;
    SynapsesContainer parameters_;
    // Held through a pointer so that moving a projection allocates nothing; empty in a projection
    // that was moved from, and then built at the next lookup.
    mutable std::unique_ptr<Index> index_;
    mutable bool is_index_updated_ = false;
    SharedSynapseParameters shared_parameters_;
};

// One alternative per synapse model, in the order of the model list.
using AllProjectionsVariant =
    boost::mp11::mp_rename<boost::mp11::mp_transform<Projection, synapse_traits::AllSynapses>,
                           std::variant>;

}  // namespace ryn::core
