#include "synapse_table.h"

#include <algorithm>

namespace ryn::backends::cpu {

SynapseTable::SynapseTable(std::vector<std::pair<uint64_t, SynapseTarget>> synapses) {
    std::stable_sort(synapses.begin(), synapses.end(), [](const auto& first, const auto& second) {
        return first.first < second.first;
    });
    targets_.reserve(synapses.size());
    for (const auto& [source, target] : synapses) {
        if (sources_.empty() || sources_.back() != source) {
            sources_.push_back(source);
            offsets_.push_back(targets_.size());
        }
        targets_.push_back(target);
    }
    offsets_.push_back(targets_.size());
}

std::span<const SynapseTarget> SynapseTable::find(uint64_t source) const {
    const auto found = std::lower_bound(sources_.begin(), sources_.end(), source);
    if (found == sources_.end() || *found != source) {
        return {};
    }
    const auto position = static_cast<size_t>(found - sources_.begin());
    return {targets_.data() + offsets_[position], targets_.data() + offsets_[position + 1]};
}

}  // namespace ryn::backends::cpu
