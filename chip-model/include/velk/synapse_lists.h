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
SynapseAddends AddendsOf(const NeuronConfiguration& cfg);

// For every neuron of a core, the axons whose spikes change its value. A mapped network
// connects a neuron to few of its core's 512 axons, so summing over this list is much cheaper
// than testing the synapse type of every active axon.
class SynapseLists {
public:
    struct Entry {
        uint16_t axon;
        // By scheduler entry 0, 1 and 2 or more: the addend of no spike (0), of a positive and
        // of a negative spike. Indexing instead of testing keeps the sum free of branches.
        std::array<uint16_t, 3> addend;
    };

    // Forgets every list; Add then gives the lists of neurons 0, 1, ... in order.
    void Clear();
    void Add(const NeuronConfiguration& cfg);

    std::span<const Entry> Of(std::size_t neuron) const {
        return {entries_.data() + bounds_[neuron], entries_.data() + bounds_[neuron + 1]};
    }

private:
    std::vector<Entry> entries_;
    // Neuron n's entries are [bounds_[n], bounds_[n + 1]).
    std::vector<uint32_t> bounds_{0};
};

}  // namespace velk
