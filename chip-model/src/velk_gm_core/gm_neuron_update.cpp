// Neuron update, tick bookkeeping and reset of the golden-model core.

#include <array>
#include <cstddef>
#include <cstdint>

#include <velk/gm_core.h>

namespace velk {

namespace {

// Membrane arithmetic is 16-bit two's complement with wrap-around.
int16_t Wrap(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// The addend of one operation code: 1-4 add arg[code - 1], 5-8 subtract arg[code - 5], the rest
// change nothing.
uint16_t OperationAddend(const NeuronConfiguration& cfg, uint32_t code) {
    if (code >= 1 && code <= 4) return static_cast<uint16_t>(cfg.arg(code - 1));
    if (code >= 5 && code <= 8)
        return static_cast<uint16_t>(-static_cast<int32_t>(cfg.arg(code - 5)));
    return 0;
}

// Sum of the addends of the slot's spikes for one neuron. Wrapping addition is associative, so
// adding the active axons in list order gives the value of the axon-by-axon walk.
uint16_t SynapticInput(const NeuronConfiguration& cfg, const SpikeScheduler::SlotView& slot) {
    // Addends by [entry is negative][synapse type].
    std::array<uint16_t, 8> addend{};
    for (uint32_t type = 0; type < 4; ++type) {
        addend[type] = OperationAddend(cfg, cfg.ps_cop(type));
        addend[4 + type] = OperationAddend(cfg, cfg.ns_cop(type));
    }
    const uint8_t* types = cfg.bytes.data() + 16;
    uint16_t sum = 0;
    for (std::size_t i = 0; i < slot.active_count; ++i) {
        const uint32_t axon = slot.active_axons[i];
        const uint32_t type = (types[axon / 4] >> (2 * (axon % 4))) & 0x3u;
        const uint32_t negative = slot.entries[axon] != 1 ? 4u : 0u;
        sum = static_cast<uint16_t>(sum + addend[negative + type]);
    }
    return sum;
}

}  // namespace

bool GmCore::GmNeuron::Tick(const SpikeScheduler::SlotView& slot) {
    const NeuronCfgFlags flags = targets_.flags;
    const int32_t ath = static_cast<int32_t>(cfg_.ath());
    const int32_t bth = static_cast<int32_t>(cfg_.bth());
    const int32_t reset_value = static_cast<int32_t>(cfg_.reset_value());

    int16_t v = flags.do_not_save() ? Wrap(reset_value) : state_;
    if (slot.active_count != 0) v = Wrap(v + SynapticInput(cfg_, slot));
    if (flags.ns_target()) v = Wrap(v + state_extension_);
    if (flags.ns_source()) core_.PostPacket(targets_.neuron_state_target, v);

    const int32_t leak = cfg_.leak();
    v = (flags.leak_rev() && v < 0) ? Wrap(v - leak) : Wrap(v + leak);

    bool active = false;
    bool test_b = true;
    if (v >= ath) {
        if (flags.ath_spike_enable()) {
            core_.PostPacket(targets_.ath_spike_target, static_cast<unsigned char>(core_.tick_ + 1),
                             false);
            active = true;
        }
        if (flags.is_reset()) {
            v = Wrap(reset_value);
            test_b = false;
        } else if (flags.is_diff()) {
            v = Wrap(v - ath);
        } else {
            test_b = false;
        }
    }
    if (test_b && v < -bth) {
        if (flags.bth_spike_enable()) {
            core_.PostPacket(targets_.bth_spike_target, static_cast<unsigned char>(core_.tick_ + 1),
                             true);
            active = true;
        }
        if (flags.saturate()) {
            v = Wrap(-bth);
        } else if (flags.is_reset()) {
            v = Wrap(-reset_value);
        } else if (flags.is_diff()) {
            v = Wrap(v + bth);
        }
    }

    if (!flags.do_not_save()) state_ = v;
    state_extension_ = 0;
    return active;
}

void GmCore::ProcessNeuron(std::size_t neuron) {
    // The grid simulator visits every other core before this core's next neuron, by which time
    // the record would have left the cache; fetching it now hides the memory latency.
    if (neuron + 1 < kNeurons) __builtin_prefetch(&neurons[neuron + 1]);
    if (core_on) {
        const bool active = neurons[neuron].Tick(scheduler_.View(tick_));
        const uint64_t bit = uint64_t{1} << (neuron % 64);
        uint64_t& word = spike_activity[neuron / 64];
        word = active ? (word | bit) : (word & ~bit);
    }
    if (neuron == kNeurons - 1) {
        if (core_on) scheduler_.ClearSlot(tick_);
        tick_ = static_cast<uint8_t>((tick_ + 1) % kSlots);
    }
}

void GmCore::Tick() {
    for (std::size_t neuron = 0; neuron < kNeurons; ++neuron) ProcessNeuron(neuron);
}

void GmCore::Reset() {
    for (GmNeuron& neuron : neurons) {
        neuron.state_ = 0;
        neuron.state_extension_ = 0;
        neuron.loaded = false;
    }
    scheduler_.ClearAll();
}

}  // namespace velk
