// Neuron update, the update plan derived from the configurations, tick bookkeeping and reset of
// the golden-model core.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <velk/gm_core.h>

namespace velk {

namespace {

// Membrane arithmetic is 16-bit two's complement with wrap-around.
int16_t Wrap(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Sum of the addends of the slot's spikes for one neuron. Wrapping addition is associative, so
// any order of the terms gives the value of the axon-by-axon walk; the shorter of the slot's
// active axons and the neuron's synapse list (when it has one) is walked.
uint16_t SynapticInput(const NeuronConfiguration& cfg, const SpikeScheduler::SlotView& slot,
                       std::span<const SynapseLists::Entry> synapses, bool listed) {
    uint16_t sum = 0;
    if (listed && synapses.size() <= slot.active_count) {
        for (const SynapseLists::Entry& synapse : synapses) {
            const uint8_t entry = slot.entries[synapse.axon];
            sum = static_cast<uint16_t>(sum + synapse.addend[std::min<uint8_t>(entry, 2)]);
        }
        return sum;
    }
    const SynapseAddends addends = AddendsOf(cfg);
    const uint8_t* types = cfg.bytes.data() + 16;
    for (std::size_t i = 0; i < slot.active_count; ++i) {
        const uint32_t axon = slot.active_axons[i];
        const uint32_t type = (types[axon / 4] >> (2 * (axon % 4))) & 0x3u;
        sum = static_cast<uint16_t>(sum + addends[slot.entries[axon] != 1][type]);
    }
    return sum;
}

// True when an update of the neuron can change nothing but clear its state extension: it sends
// nothing, and its state is either not saved or kept whatever arrives, since no spike and no
// extension reaches its value, it has no leak and neither threshold rule rewrites it.
bool UpdateOnlyClearsExtension(const NeuronCfgFlags& flags, const NeuronConfiguration& cfg,
                               bool reached_by_spikes) {
    if (flags.ns_source() || flags.ath_spike_enable() || flags.bth_spike_enable()) return false;
    if (flags.do_not_save()) return true;
    return !reached_by_spikes && !flags.ns_target() && cfg.leak() == 0 && !flags.is_reset() &&
           !flags.is_diff() && !flags.saturate();
}

}  // namespace

bool GmCore::GmNeuron::Tick(const SpikeScheduler::SlotView& slot) {
    const NeuronCfgFlags flags = targets_.flags;
    const int32_t ath = static_cast<int32_t>(cfg_.ath());
    const int32_t bth = static_cast<int32_t>(cfg_.bth());
    const int32_t reset_value = static_cast<int32_t>(cfg_.reset_value());

    int16_t v = flags.do_not_save() ? Wrap(reset_value) : state_;
    if (slot.active_count != 0)
        v = Wrap(v + SynapticInput(cfg_, slot, synapses_, synapses_listed_));
    int16_t& extension = core_.state_extensions_[index_];
    if (flags.ns_target()) v = Wrap(v + extension);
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
    extension = 0;
    return active;
}

void GmCore::ProcessNeuron(std::size_t neuron) {
    const uint64_t bit = uint64_t{1} << (neuron % 64);
    const std::size_t word = neuron / 64;
    if (core_on) {
        if (update_plan_stale_) RebuildUpdatePlan();
        bool active = false;
        if (FullUpdate(neuron)) {
            active = neurons[neuron].Tick(scheduler_.View(tick_));
        } else {
            state_extensions_[neuron] = 0;
        }
        spike_activity[word] =
            active ? (spike_activity[word] | bit) : (spike_activity[word] & ~bit);
        // The grid simulator visits every other core before this core's next neuron, by which
        // time its record would have left the cache; fetching it now hides the memory latency.
        if (neuron + 1 < kNeurons && FullUpdate(neuron + 1)) {
            __builtin_prefetch(&neurons[neuron + 1]);
        }
    }
    if (neuron == kNeurons - 1) {
        if (core_on) scheduler_.ClearSlot(tick_);
        tick_ = static_cast<uint8_t>((tick_ + 1) % kSlots);
        idle_ = Quiescent();
    }
}

bool GmCore::Quiescent() const {
    if (update_plan_stale_) return false;
    for (const uint64_t word : extension_only_) {
        if (word != ~uint64_t{0}) return false;
    }
    for (const uint64_t word : spike_activity) {
        if (word != 0) return false;
    }
    for (const int16_t extension : state_extensions_) {
        if (extension != 0) return false;
    }
    return true;
}

void GmCore::RebuildUpdatePlan() {
    synapse_lists_.Clear();
    for (const GmNeuron& neuron : neurons) synapse_lists_.Add(neuron.cfg_);
    extension_only_.fill(0);
    for (std::size_t n = 0; n < kNeurons; ++n) {
        GmNeuron& neuron = neurons[n];
        neuron.synapses_ = synapse_lists_.Of(n);
        neuron.synapses_listed_ = synapse_lists_.Listed(n);
        const bool reached_by_spikes = !neuron.synapses_listed_ || !neuron.synapses_.empty();
        if (UpdateOnlyClearsExtension(neuron.targets_.flags, neuron.cfg_, reached_by_spikes)) {
            extension_only_[n / 64] |= uint64_t{1} << (n % 64);
        }
    }
    update_plan_stale_ = false;
    idle_ = false;  // until the tick closes under the new plan
}

void GmCore::Tick() {
    for (std::size_t neuron = 0; neuron < kNeurons; ++neuron) ProcessNeuron(neuron);
}

void GmCore::Reset() {
    for (GmNeuron& neuron : neurons) {
        neuron.state_ = 0;
        neuron.loaded = false;
    }
    state_extensions_.fill(0);
    scheduler_.ClearAll();
}

}  // namespace velk
