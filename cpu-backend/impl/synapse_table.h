#pragma once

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
    explicit SynapseTable(std::vector<std::pair<uint64_t, SynapseTarget>> synapses);

    // The synapses of the source; empty when it has none.
    std::span<const SynapseTarget> find(uint64_t source) const;

private:
    std::vector<uint64_t> sources_;
    // Synapses of sources_[i] are targets_[offsets_[i]] .. targets_[offsets_[i + 1] - 1].
    std::vector<uint64_t> offsets_;
    std::vector<SynapseTarget> targets_;
};

}  // namespace ryn::backends::cpu
