// Per-neuron lists of the axons that change a neuron's value, built from its configuration.

#include <cstddef>
#include <cstdint>

#include <velk/synapse_lists.h>

namespace velk {

// bounds_ keeps a leading 0 so that, once each Add pushes the running entry count, the list of the
// i-th added neuron spans entries_ from bounds_[i] up to bounds_[i+1].
void SynapseLists::Clear() {
    entries_.clear();
    bounds_.assign(1, 0);
    listed_.clear();
}

void SynapseLists::Add(const NeuronConfiguration& cfg) {
    const SynapseAddends addends = AddendsOf(cfg);
    std::array<bool, 4> acting{};
    bool any = false;
    for (uint32_t type = 0; type < 4; ++type) {
        // A synapse type acts when either of its two addends is nonzero. If no type acts, the axon
        // loop below never runs and the neuron gets an empty list.
        acting[type] = addends[0][type] != 0 || addends[1][type] != 0;
        any = any || acting[type];
    }
    const std::size_t begin = entries_.size();
    bool listed = true;
    for (std::size_t axon = 0; any && axon < kCoreAxons; ++axon) {
        const uint32_t type = cfg.synapse_type(axon);
        if (!acting[type]) continue;
        // A neuron with more than kMaxListed acting axons keeps no entries at all and is marked
        // unlisted. Its bound is still pushed, so the indices of later neurons stay aligned.
        if (entries_.size() - begin == kMaxListed) {
            listed = false;
            entries_.resize(begin);
            break;
        }
        entries_.push_back({static_cast<uint16_t>(axon), {0, addends[0][type], addends[1][type]}});
    }
    bounds_.push_back(static_cast<uint32_t>(entries_.size()));
    listed_.push_back(listed);
}

}  // namespace velk
