// Per-neuron lists of the axons that change a neuron's value, built from its configuration.

#include <cstddef>
#include <cstdint>

#include <velk/synapse_lists.h>

namespace velk {

namespace {

uint16_t OperationAddend(const NeuronConfiguration& cfg, uint32_t code) {
    if (code >= 1 && code <= 4) return static_cast<uint16_t>(cfg.arg(code - 1));
    if (code >= 5 && code <= 8)
        return static_cast<uint16_t>(-static_cast<int32_t>(cfg.arg(code - 5)));
    return 0;
}

}  // namespace

SynapseAddends AddendsOf(const NeuronConfiguration& cfg) {
    SynapseAddends addends{};
    for (uint32_t type = 0; type < 4; ++type) {
        addends[0][type] = OperationAddend(cfg, cfg.ps_cop(type));
        addends[1][type] = OperationAddend(cfg, cfg.ns_cop(type));
    }
    return addends;
}

void SynapseLists::Clear() {
    entries_.clear();
    bounds_.assign(1, 0);
}

void SynapseLists::Add(const NeuronConfiguration& cfg) {
    const SynapseAddends addends = AddendsOf(cfg);
    std::array<bool, 4> acting{};
    bool any = false;
    for (uint32_t type = 0; type < 4; ++type) {
        acting[type] = addends[0][type] != 0 || addends[1][type] != 0;
        any = any || acting[type];
    }
    if (any) {
        for (std::size_t axon = 0; axon < kCoreAxons; ++axon) {
            const uint32_t type = cfg.synapse_type(axon);
            if (!acting[type]) continue;
            entries_.push_back(
                {static_cast<uint16_t>(axon), {0, addends[0][type], addends[1][type]}});
        }
    }
    bounds_.push_back(static_cast<uint32_t>(entries_.size()));
}

}  // namespace velk
