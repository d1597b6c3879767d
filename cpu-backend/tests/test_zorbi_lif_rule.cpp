/*
 * Tests the backend's update_zorbi_lif and the testing reference_zorbi_lif, first on hand-worked
 * cases and then against each other on random neurons. Each run takes a starting potential and one
 * input and updates the potential in place. It checks both the returned spike flag and the final
 * potential. Neuron records come from record(), so each case names only the flags and fields it
 * depends on.
 */
#include <gtest/gtest.h>
#include <ryn/framework/testing/reference_simulator.h>

#include <random>
#include <vector>

#include "zorbi_lif_rule.h"

namespace {

using ryn::backends::cpu::update_zorbi_lif;
using ryn::backends::cpu::ZorbiLifParameters;
using Record = ryn::neuron_traits::neuron_parameters<ryn::neuron_traits::ZorbiLIF>;

// Defaults turn on is_reset, leak_rev and saturate; designated initializers below override only
// the fields they name.
struct Flags {
    bool is_diff = false;
    bool is_reset = true;
    bool leak_rev = true;
    bool saturate = true;
    bool do_not_save = false;
};

// Leak and reset value default to 0, and every field not set here keeps Record's own default.
Record record(Flags flags, uint16_t ath, uint16_t bth, int16_t leak = 0, uint16_t reset = 0) {
    Record r;
    r.is_diff_ = flags.is_diff;
    r.is_reset_ = flags.is_reset;
    r.leak_rev_ = flags.leak_rev;
    r.saturate_ = flags.saturate;
    r.do_not_save_ = flags.do_not_save;
    r.activation_threshold_ = ath;
    r.negative_activation_threshold_ = bth;
    r.potential_leak_ = leak;
    r.potential_reset_value_ = reset;
    return r;
}

// expected_potential is the value the potential variable holds after the call, compared with exact
// float equality.
struct RuleCase {
    const char* name;
    Record neuron;
    float potential;
    float input;
    float expected_potential;
    bool expected_spike;
};

// plain only clears is_reset, diff also sets is_diff, and reset keeps every default.
constexpr Flags plain{.is_reset = false};
constexpr Flags diff{.is_diff = true, .is_reset = false};
constexpr Flags reset{};

// Cases are worked by hand. For example, "diff subtracts the threshold once" starts at 0 with
// input 7 against threshold 2, spikes, and keeps 7 - 2 = 5. "saturate holds at -bth" reaches -15
// and is clamped to -10.
const std::vector<RuleCase> rule_cases = {
    {"below threshold", record(reset, 3, 10), 0, 2, 2, false},
    {"threshold reached resets", record(reset, 3, 10, 0, 2), 1, 2, 2, true},
    {"default record fires on 1", Record{}, 0, 1, 0, true},
    {"diff subtracts the threshold once", record(diff, 2, 10), 0, 7, 5, true},
    {"diff then threshold B", record({.is_diff = true, .is_reset = false, .saturate = false}, 2, 3),
     -6, 0, -3, false},
    {"reset wins over diff", record({.is_diff = true}, 2, 10, 0, 1), 0, 9, 1, true},
    {"no reset no diff keeps the value", record(plain, 3, 10), 0, 5, 5, true},
    {"saturate holds at -bth", record(reset, 3, 10, 0, 4), 0, -15, -10, false},
    {"without saturate reset gives -reset", record({.saturate = false}, 3, 10, 0, 4), 0, -15, -4,
     false},
    {"without saturate and reset diff adds bth",
     record({.is_diff = true, .is_reset = false, .saturate = false}, 3, 10), 0, -15, -5, false},
    {"no rule at all keeps a low value", record({.is_reset = false, .saturate = false}, 3, 10), 0,
     -15, -15, false},
    {"threshold B is strict", record(reset, 3, 10), 0, -10, -10, false},
    {"bth 0 saturates every negative value", record(reset, 3, 0), 0, -1, 0, false},
    {"bth 0 leaves 0 alone", record({.saturate = false}, 3, 0, 0, 4), 0, 0, 0, false},
    {"leak adds", record(reset, 100, 10, 2), 1, 0, 3, false},
    {"leak_rev subtracts below 0", record(reset, 100, 10, 2), -5, 0, -7, false},
    {"leak_rev treats 0 as positive", record(reset, 100, 10, 2), 0, 0, 2, false},
    {"leak without leak_rev adds below 0", record({.leak_rev = false}, 100, 10, 2), -5, 0, -3,
     false},
    {"leak acts before the threshold", record(reset, 3, 10, 1), 0, 2, 0, true},
    {"do_not_save starts from reset and keeps the state",
     record({.do_not_save = true}, 6, 10, 0, 5), 100, 1, 100, true},
    {"do_not_save below threshold", record({.do_not_save = true}, 6, 10, 0, 3), 100, 1, 100, false},
    {"no 16-bit wrap", record(plain, 65535, 10), 32767, 1, 32768, false},
    {"values beyond 16 bits", record(plain, 65535, 10), 65535, 70000, 135535, true},
};

// Each implementation gets its own copy of the starting potential, so both see identical inputs.
TEST(ZorbiLifRule, FollowsTheChipsOrderOfOperations) {
    for (const RuleCase& test : rule_cases) {
        float potential = test.potential;
        EXPECT_EQ(update_zorbi_lif(potential, test.input, ZorbiLifParameters(test.neuron)),
                  test.expected_spike)
            << test.name;
        EXPECT_EQ(potential, test.expected_potential) << test.name;

        float reference_potential = test.potential;
        EXPECT_EQ(ryn::framework::testing::reference_zorbi_lif(reference_potential, test.input,
                                                               test.neuron),
                  test.expected_spike)
            << test.name << " (reference)";
        EXPECT_EQ(reference_potential, test.expected_potential) << test.name << " (reference)";
    }
}

TEST(ZorbiLifRule, MatchesTheLiteralRuleOnRandomNeurons) {
    std::mt19937 random(7);
    // Each call uses one draw from the engine; a braced list evaluates left to right, so the five
    // flags come out in a fixed order.
    const auto flag = [&] { return random() % 2 == 0; };
    for (int i = 0; i < 20000; ++i) {
        // Thresholds range over 0 to 19, leak over -4 to 4 and reset value over 0 to 9, so zero
        // thresholds and negative leaks are covered.
        const Record neuron =
            record({flag(), flag(), flag(), flag(), flag()}, random() % 20, random() % 20,
                   static_cast<int16_t>(random() % 9) - 4, random() % 10);
        // Starting potentials are integers from -30 to 30 and inputs from -20 to 20, so every sum
        // stays exact in float.
        float fast = static_cast<float>(static_cast<int>(random() % 61) - 30);
        float literal = fast;
        const float input = static_cast<float>(static_cast<int>(random() % 41) - 20);
        const bool fast_spike = update_zorbi_lif(fast, input, ZorbiLifParameters(neuron));
        const bool literal_spike =
            ryn::framework::testing::reference_zorbi_lif(literal, input, neuron);
        // ASSERT stops at the first mismatch and prints its index, so one bad neuron cannot flood
        // the output.
        ASSERT_EQ(fast_spike, literal_spike) << i;
        ASSERT_EQ(fast, literal) << i;
    }
}

}  // namespace
