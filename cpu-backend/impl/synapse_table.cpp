/*
 * Implements look-up and shifting for SynapseTable. Construction from a list goes through
 * from_numbered, so both paths group the same way and keep the given order within a source.
 */
#include "synapse_table.h"

namespace ryn::backends::cpu {

SynapseTable::SynapseTable(const std::vector<std::pair<uint64_t, SynapseTarget>>& synapses)
    : SynapseTable(from_numbered(synapses.size(), [&synapses](size_t i) { return synapses[i]; })) {}

// Binary search over the sorted, distinct sources_. offsets_ has one entry more than sources_, so
// position + 1 is always valid.
std::span<const SynapseTarget> SynapseTable::find(uint64_t source) const {
    const auto found = std::lower_bound(sources_.begin(), sources_.end(), source);
    if (found == sources_.end() || *found != source) {
        return {};
    }
    const auto position = static_cast<size_t>(found - sources_.begin());
    return {targets_.data() + offsets_[position], targets_.data() + offsets_[position + 1]};
}

SynapseTable SynapseTable::shifted(uint32_t first_neuron) const {
    SynapseTable table = *this;
    for (SynapseTarget& target : table.targets_) {
        target.neuron += first_neuron;
    }
    return table;
}

}  // namespace ryn::backends::cpu
