#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <fmt/format.h>

#include <ryn/core/core.h>
#include <ryn/neuron-traits/all_traits.h>

namespace ryn::core {

template <class NeuronType>
class Population {
public:
    using NeuronParameters = neuron_traits::neuron_parameters<NeuronType>;
    // An empty result means that the index yields no neuron.
    using NeuronGenerator = std::function<std::optional<NeuronParameters>(size_t neuron_index)>;
    using NeuronsContainer = std::vector<NeuronParameters>;

    Population(NeuronGenerator generator, size_t neurons_count);
    Population(const UID uid, NeuronGenerator generator, size_t neurons_count);

    const UID& get_uid() const { return base_.uid_; }
    TagMap& get_tags() { return base_.tags_; }
    const TagMap& get_tags() const { return base_.tags_; }

    const NeuronsContainer& get_neurons_parameters() const { return neurons_; }
    const NeuronParameters& get_neuron_parameters(size_t index) const { return neurons_[index]; }

    void set_neuron_parameters(size_t index, const NeuronParameters& parameters) {
        check_index(index);
        neurons_[index] = parameters;
    }
    void set_neurons_parameters(const NeuronsContainer& parameters) { neurons_ = parameters; }
    void set_neurons_parameters(NeuronsContainer&& parameters) { neurons_ = std::move(parameters); }

    // The per-neuron tag maps live under the "neuron_tags" tag, which the population never
    // creates or resizes itself.
    TagMap& get_neuron_tags(size_t index) {
        auto& neuron_tags = base_.tags_.get_tag<std::vector<TagMap>>("neuron_tags");
        if (index >= neuron_tags.size()) {
            throw std::out_of_range(fmt::format("neuron tags index {} out of range for {} tag maps",
                                                index, neuron_tags.size()));
        }
        return neuron_tags[index];
    }

    // Calls the generator with 0..count - 1, whatever the population already holds; each record
    // it gives is appended at the next free position.
    void add_neurons(NeuronGenerator generator, size_t count) {
        neurons_.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            if (auto parameters = generator(i)) {
                neurons_.push_back(std::move(*parameters));
            }
        }
    }

    // Removes the named neurons in one pass; indexes may come in any order and repeated. An index
    // out of range removes nothing and throws.
    void remove_neurons(const std::vector<size_t>& indexes) {
        if (indexes.empty()) return;
        std::vector<size_t> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        check_index(sorted.back());
        auto next_removed = sorted.begin();
        size_t kept = sorted.front();
        for (size_t position = sorted.front(); position < neurons_.size(); ++position) {
            if (next_removed != sorted.end() && *next_removed == position) {
                ++next_removed;
            } else {
                neurons_[kept++] = std::move(neurons_[position]);
            }
        }
        neurons_.erase(neurons_.begin() + static_cast<std::ptrdiff_t>(kept), neurons_.end());
    }

    void remove_neuron(const size_t index) {
        check_index(index);
        neurons_.erase(neurons_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    NeuronParameters& operator[](size_t index) { return neurons_[index]; }
    const NeuronParameters& operator[](size_t index) const { return neurons_[index]; }

    auto begin() { return neurons_.begin(); }
    auto end() { return neurons_.end(); }
    auto begin() const { return neurons_.begin(); }
    auto end() const { return neurons_.end(); }

    size_t size() const { return neurons_.size(); }

private:
    void check_index(size_t index) const {
        if (index >= neurons_.size()) {
            throw std::out_of_range(
                fmt::format("neuron index {} out of range for a population of {} neurons", index,
                            neurons_.size()));
        }
    }

    BaseData base_;
    NeuronsContainer neurons_;
};

// One alternative per neuron model, in the order of the model list.
using AllPopulationsVariant =
    boost::mp11::mp_rename<boost::mp11::mp_transform<Population, neuron_traits::AllNeurons>,
                           std::variant>;

}  // namespace ryn::core
