#pragma once

#include <cstdint>

#include <ryn/neuron-traits/neuron_traits.h>

namespace ryn::neuron_traits {

// The leaky integrate-and-fire neuron of the Zorbi processor.
struct ZorbiLIF;

template <>
struct neuron_parameters<ZorbiLIF> {
    // After a spike arrives and a threshold is exceeded, the potential takes the excess.
    bool is_diff_ = false;
    // After a spike arrives and the threshold is exceeded, the potential takes the reset value.
    bool is_reset_ = true;
    // The sign of the leak follows the sign of the potential.
    bool leak_rev_ = true;
    // Below minus the negative threshold, the potential is held at that threshold.
    bool saturate_ = true;
    // Unless set, the potential is stored at every step.
    bool do_not_save_ = false;
    float potential_ = 0.0F;
    uint16_t activation_threshold_ = 1;
    uint16_t negative_activation_threshold_ = 30000;
    int16_t potential_leak_ = 0;
    uint16_t potential_reset_value_ = 0;
};

}  // namespace ryn::neuron_traits
