#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <velk/core_configuration.h>

namespace velk {

// The addend that a spike adds to a neuron's value, by [entry is negative][synapse type]:
// operation codes 1-4 add arg[code - 1], 5-8 subtract arg[code - 5], the others add nothing.
using SynapseAddends = std::array<std::array<uint16_t, 4>, 2>;

// The addend of one operation code, as a 16-bit two's-complement value.
inline uint16_t OperationAddend(const NeuronConfiguration& cfg, uint32_t code) {
    if (code >= 1 && code <= 4) return static_cast<uint16_t>(cfg.arg(code - 1));
    if (code >= 5 && code <= 8)
        return static_cast<uint16_t>(-static_cast<int32_t>(cfg.arg(code - 5)));
    return 0;
}

// Inline, because the neuron update computes it for every neuron that is walked axon by axon.
inline SynapseAddends AddendsOf(const NeuronConfiguration& cfg) {
    SynapseAddends addends{};
    for (uint32_t type = 0; type < 4; ++type) {
        addends[0][type] = OperationAddend(cfg, cfg.ps_cop(type));
        addends[1][type] = OperationAddend(cfg, cfg.ns_cop(type));
    }
    return addends;
}

// For every neuron of a core, the axons whose spikes change its value. A mapped network
// connects a neuron to few of its core's 512 axons, so summing over this list is much cheaper
// than testing the synapse type of every active axon. A neuron reached by more than
// kMaxListed axons gets no list, which bounds the memory of densely configured cores.
class SynapseLists {
public:
    static constexpr std::size_t kMaxListed = 64;

    struct Entry {
        uint16_t axon;
        // By scheduler entry 0, 1 and 2 or more: the addend of no spike (0), of a positive and
        // of a negative spike. Indexing instead of testing keeps the sum free of branches.
        std::array<uint16_t, 3> addend;
    };

    // Forgets every list; Add then gives the lists of neurons 0, 1, ... in order.
    void Clear();
    void Add(const NeuronConfiguration& cfg);

    // Whether the neuron has a list; one without is reached by more than kMaxListed axons.
    bool Listed(std::size_t neuron) const { return listed_[neuron]; }
    std::span<const Entry> Of(std::size_t neuron) const {
        return {entries_.data() + bounds_[neuron], entries_.data() + bounds_[neuron + 1]};
    }

private:
    std::vector<Entry> entries_;
    // Neuron n's entries are [bounds_[n], bounds_[n + 1]).
    std::vector<uint32_t> bounds_{0};
    std::vector<bool> listed_;
};

}  // namespace velk
