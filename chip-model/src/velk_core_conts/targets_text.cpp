/*
 * Prints spike and neuron-state targets, neuron flags and a neuron's whole target set as space-led
 * name=value text. The target-set printer reuses the other three printers for its fields, so each
 * field appears as it would alone; the reserved field is not printed.
 */
#include <velk/targets.h>

namespace velk {

std::ostream& operator<<(std::ostream& out, const SpikeTarget& target) {
    return out << " dx=" << target.dx() << " dy=" << target.dy() << " axon=" << target.axon()
               << " dt=" << target.dt();
}

std::ostream& operator<<(std::ostream& out, const NeuronStateTarget& target) {
    return out << " dx=" << target.dx() << " dy=" << target.dy() << " neuron=" << target.neuron();
}

std::ostream& operator<<(std::ostream& out, const NeuronCfgFlags& flags) {
    return out << " is_diff=" << flags.is_diff() << " is_reset=" << flags.is_reset()
               << " leak_rev=" << flags.leak_rev() << " saturate=" << flags.saturate()
               << " do_not_save=" << flags.do_not_save() << " ns_source=" << flags.ns_source()
               << " ath_spike_enable=" << flags.ath_spike_enable()
               << " bth_spike_enable=" << flags.bth_spike_enable()
               << " ns_target=" << flags.ns_target();
}

// The spike targets open with "(" and close with "}", as the chip's tools have always
// written them.
std::ostream& operator<<(std::ostream& out, const NeuronTargets& targets) {
    // The flags and the neuron-state target are wrapped in braces on both sides, unlike the two
    // spike targets.
    return out << " ath_spike_target=(" << targets.ath_spike_target << "} bth_spike_target=("
               << targets.bth_spike_target << "} flags={" << targets.flags
               << "} neuron_state_target={" << targets.neuron_state_target << "}";
}

}  // namespace velk
