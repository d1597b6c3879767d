#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ryn::backends::cpu {

// Where one synapse acts: a neuron of the backend's neuron arrays, its weight and its delay.
struct SynapseTarget {
    uint32_t neuron;
    float weight;
    uint32_t delay;
};

// Synapses grouped by source (a presynaptic neuron or an input line): one binary search per
// spike, then a contiguous walk over its synapses. Sources may be sparse and of any size.
class SynapseTable {
public:
    SynapseTable() = default;
    // Keeps the given order among the synapses of one source.
    explicit SynapseTable(const std::vector<std::pair<uint64_t, SynapseTarget>>& synapses);

    // The table of `count` synapses numbered 0..count - 1, grouped by source in number order,
    // built without a list of all synapses in between: read(i) gives the source and the target of
    // synapse i, and is called two or three times for each i.
    template <class Read>
    static SynapseTable from_numbered(size_t count, Read read);

    // The synapses of the source; empty when it has none.
    std::span<const SynapseTarget> find(uint64_t source) const;

    // The same synapses, each acting on the neuron `first_neuron` places further on.
    SynapseTable shifted(uint32_t first_neuron) const;

    // Calls visit(source, target) for every synapse, by ascending source.
    template <class Visit>
    void for_each(Visit visit) const {
        for (size_t i = 0; i < sources_.size(); ++i) {
            for (uint64_t k = offsets_[i]; k < offsets_[i + 1]; ++k) {
                visit(sources_[i], targets_[k]);
            }
        }
    }

private:
    // Sources up to the synapse count are counted in place; larger ones are sorted.
    template <class Read>
    void group_dense(size_t count, uint64_t largest_source, Read& read);
    template <class Read>
    void group_sparse(size_t count, Read& read);

    std::vector<uint64_t> sources_;
    // Synapses of sources_[i] are targets_[offsets_[i]] .. targets_[offsets_[i + 1] - 1].
    std::vector<uint64_t> offsets_{0};
    std::vector<SynapseTarget> targets_;
};

template <class Read>
SynapseTable SynapseTable::from_numbered(size_t count, Read read) {
    SynapseTable table;
    uint64_t largest_source = 0;
    for (size_t i = 0; i < count; ++i) {
        largest_source = std::max(largest_source, read(i).first);
    }
    if (largest_source < count) {
        table.group_dense(count, largest_source, read);
    } else {
        table.group_sparse(count, read);
    }
    return table;
}

template <class Read>
void SynapseTable::group_dense(size_t count, uint64_t largest_source, Read& read) {
    // next[s] is where the next synapse of source s goes: first the count of source s - 1, then
    // the first place of s, then one place further for each synapse placed.
    std::vector<uint64_t> next(largest_source + 2, 0);
    for (size_t i = 0; i < count; ++i) {
        ++next[read(i).first + 1];
    }
    offsets_.clear();
    for (uint64_t source = 0; source <= largest_source; ++source) {
        next[source + 1] += next[source];
        if (next[source + 1] > next[source]) {
            sources_.push_back(source);
            offsets_.push_back(next[source]);
        }
    }
    offsets_.push_back(count);
    targets_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto [source, target] = read(i);
        targets_[next[source]++] = target;
    }
}

template <class Read>
void SynapseTable::group_sparse(size_t count, Read& read) {
    // By source, then by number, which keeps the number order within a source.
    std::vector<std::pair<uint64_t, uint64_t>> order(count);
    for (size_t i = 0; i < count; ++i) {
        order[i] = {read(i).first, i};
    }
    std::sort(order.begin(), order.end());
    offsets_.clear();
    targets_.reserve(count);
    for (const auto& [source, number] : order) {
        if (sources_.empty() || sources_.back() != source) {
            sources_.push_back(source);
            offsets_.push_back(targets_.size());
        }
        targets_.push_back(read(number).second);
    }
    offsets_.push_back(targets_.size());
}

}  // namespace ryn::backends::cpu
