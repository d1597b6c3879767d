#pragma once

#include <ryn/neuron-traits/zorbi_lif_neuron.h>

#include <cstdint>

namespace ryn::backends::cpu {

// The ZorbiLIF record in the form the update reads: thresholds, leak and reset value as reals.
struct ZorbiLifParameters {
    enum Flag : uint8_t {
        is_diff = 1,
        is_reset = 2,
        leak_rev = 4,
        saturate = 8,
        do_not_save = 16,
    };

    explicit ZorbiLifParameters(
        const neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF>& record)
        : activation_threshold(record.activation_threshold_),
          negative_threshold(record.negative_activation_threshold_),
          leak(record.potential_leak_),
          reset_value(record.potential_reset_value_),
          flags(static_cast<uint8_t>(
              (record.is_diff_ ? is_diff : 0) | (record.is_reset_ ? is_reset : 0) |
              (record.leak_rev_ ? leak_rev : 0) | (record.saturate_ ? saturate : 0) |
              (record.do_not_save_ ? do_not_save : 0))) {}

    float activation_threshold;
    float negative_threshold;
    float leak;
    float reset_value;
    uint8_t flags;
};

// One step of a ZorbiLIF neuron on real values: the chip's rule without its 16-bit wrap. `input`
// is the sum of the weights that reach the neuron in this step. Returns whether the neuron
// spiked; only the activation threshold makes a spike.
inline bool update_zorbi_lif(float& potential, float input, const ZorbiLifParameters& neuron) {
    using Flag = ZorbiLifParameters::Flag;
    const uint8_t flags = neuron.flags;
    float value = (flags & Flag::do_not_save) ? neuron.reset_value : potential;
    value += input;
    // The leak follows the sign of the value when leak_rev is set; 0 counts as positive.
    value += ((flags & Flag::leak_rev) && value < 0.0F) ? -neuron.leak : neuron.leak;

    bool spiked = false;
    bool test_negative_threshold = true;
    if (value >= neuron.activation_threshold) {
        spiked = true;
        if (flags & Flag::is_reset) {
            value = neuron.reset_value;
            test_negative_threshold = false;
        } else if (flags & Flag::is_diff) {
            value -= neuron.activation_threshold;
        } else {
            test_negative_threshold = false;
        }
    }
    if (test_negative_threshold && value < -neuron.negative_threshold) {
        if (flags & Flag::saturate) {
            value = -neuron.negative_threshold;
        } else if (flags & Flag::is_reset) {
            value = -neuron.reset_value;
        } else if (flags & Flag::is_diff) {
            value += neuron.negative_threshold;
        }
    }
    if (!(flags & Flag::do_not_save)) {
        potential = value;
    }
    return spiked;
}

}  // namespace ryn::backends::cpu
