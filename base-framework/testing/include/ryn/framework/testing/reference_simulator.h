#pragma once

#include <ryn/core/messaging/messages.h>
#include <ryn/framework/io/input_channel.h>
#include <ryn/framework/network.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <tuple>
#include <variant>
#include <vector>

namespace ryn::framework::testing {

using ZorbiLifRecord = neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF>;

// The ZorbiLIF rule, step for step as the chip states it. `held` gives the value that the
// potential takes for each value computed: on real values the value itself, on the chip its
// 16-bit wrap-around. Returns whether the neuron spiked.
template <typename Value, typename Held>
bool reference_zorbi_lif_rule(float& potential, float input, const ZorbiLifRecord& neuron,
                              Held held) {
    const Value ath = neuron.activation_threshold_;
    const Value bth = neuron.negative_activation_threshold_;
    const Value reset = neuron.potential_reset_value_;
    const Value leak = neuron.potential_leak_;
    // 1. start value, 2. inputs
    Value v = neuron.do_not_save_ ? held(reset) : static_cast<Value>(potential);
    v = held(v + static_cast<Value>(input));
    // 5. leak
    if (neuron.leak_rev_ && v < 0) {
        v = held(v - leak);
    } else {
        v = held(v + leak);
    }
    // 6. threshold A, 7. threshold B
    bool spiked = false;
    bool test_b = true;
    if (v >= ath) {
        spiked = true;
        if (neuron.is_reset_) {
            v = held(reset);
            test_b = false;
        } else if (neuron.is_diff_) {
            v = held(v - ath);
        } else {
            test_b = false;
        }
    }
    if (test_b && v < -bth) {
        if (neuron.saturate_) {
            v = held(-bth);
        } else if (neuron.is_reset_) {
            v = held(-reset);
        } else if (neuron.is_diff_) {
            v = held(v + bth);
        }
    }
    // 8. store
    if (!neuron.do_not_save_) {
        potential = static_cast<float>(v);
    }
    return spiked;
}

// The ZorbiLIF rule on real values, without the chip's 16-bit wrap.
inline bool reference_zorbi_lif(float& potential, float input, const ZorbiLifRecord& neuron) {
    return reference_zorbi_lif_rule<float>(potential, input, neuron, [](float v) { return v; });
}

// The ZorbiLIF rule as the chip computes it: the potential is a signed 16-bit value, every value
// computed wraps around into -32768..32767 (32767 + 1 gives -32768), and the thresholds compare
// with that signed value. Inputs and potentials must be integers, as the chip's weights are.
inline bool reference_zorbi_lif_16_bit(float& potential, float input,
                                       const ZorbiLifRecord& neuron) {
    return reference_zorbi_lif_rule<int32_t>(potential, input, neuron, [](int32_t v) -> int32_t {
        return static_cast<int16_t>(static_cast<uint16_t>(v));
    });
}

// One of the two rules above.
using ReferenceRule = bool (*)(float& potential, float input, const ZorbiLifRecord& neuron);

// Input of a reference run: the generator of each input projection, by projection UID.
using ReferenceInputs = std::map<core::UID, io::input::DataGenerator>;

// Runs a network of Population<ZorbiLIF> and Projection<DeltaSynapse> for `steps` steps with the
// neuron rule `rule`, the literal way: every synapse is looked at for every spike. An input
// projection (nil presynaptic UID) acts delay - 1 steps after its input step; a neuron's spike acts
// delay steps after the step it spiked in. Returns the spike messages a backend sends: per step,
// one per population that spiked, in network order, indexes ascending, stamped with step + 1.
inline std::vector<core::messaging::SpikeMessage> simulate_reference(
    const Network& network, const ReferenceInputs& inputs, core::Step steps,
    ReferenceRule rule = reference_zorbi_lif) {
    using Population = core::Population<neuron_traits::ZorbiLIF>;
    using Projection = core::Projection<synapse_traits::DeltaSynapse>;
    std::vector<const Population*> populations;
    for (auto it = network.begin_populations(); it != network.end_populations(); ++it) {
        populations.push_back(&std::get<Population>(*it));
    }
    std::vector<const Projection*> projections;
    for (auto it = network.begin_projections(); it != network.end_projections(); ++it) {
        projections.push_back(&std::get<Projection>(*it));
    }
    const auto position_of = [&](const core::UID& uid) {
        for (size_t i = 0; i < populations.size(); ++i) {
            if (populations[i]->get_uid() == uid) return i;
        }
        throw std::invalid_argument("reference network without that population");
    };

    std::vector<std::vector<float>> potentials;
    for (const Population* population : populations) {
        std::vector<float> values;
        for (const auto& record : *population) values.push_back(record.potential_);
        potentials.push_back(values);
    }
    // step -> (population position, neuron, weight), in the order the impacts were made
    std::multimap<core::Step, std::tuple<size_t, size_t, float>> impacts;
    std::vector<core::messaging::SpikeMessage> messages;
    for (core::Step step = 0; step < steps; ++step) {
        for (const Projection* projection : projections) {
            if (projection->get_presynaptic()) continue;
            const auto generator = inputs.find(projection->get_uid());
            if (generator == inputs.end()) continue;
            const size_t target = position_of(projection->get_postsynaptic());
            for (const uint32_t line : generator->second(step)) {
                for (const auto& [record, pre, post] : *projection) {
                    if (pre == line) {
                        impacts.emplace(step + record.delay_ - 1,
                                        std::make_tuple(target, post, record.weight_));
                    }
                }
            }
        }
        std::vector<std::vector<float>> input(populations.size());
        for (size_t p = 0; p < populations.size(); ++p) input[p].assign(populations[p]->size(), 0);
        const auto [first, last] = impacts.equal_range(step);
        for (auto it = first; it != last; ++it) {
            const auto& [p, neuron, weight] = it->second;
            input[p][neuron] += weight;
        }
        impacts.erase(first, last);

        for (size_t p = 0; p < populations.size(); ++p) {
            core::messaging::SpikeData spiked;
            for (size_t neuron = 0; neuron < populations[p]->size(); ++neuron) {
                if (rule(potentials[p][neuron], input[p][neuron], (*populations[p])[neuron])) {
                    spiked.push_back(static_cast<uint32_t>(neuron));
                }
            }
            for (const uint32_t neuron : spiked) {
                for (const Projection* projection : projections) {
                    if (projection->get_presynaptic() != populations[p]->get_uid()) continue;
                    const size_t target = position_of(projection->get_postsynaptic());
                    for (const auto& [record, pre, post] : *projection) {
                        if (pre == neuron) {
                            impacts.emplace(step + record.delay_,
                                            std::make_tuple(target, post, record.weight_));
                        }
                    }
                }
            }
            if (!spiked.empty()) {
                messages.push_back({{populations[p]->get_uid(), step + 1}, spiked});
            }
        }
    }
    return messages;
}

}  // namespace ryn::framework::testing
