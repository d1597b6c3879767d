/*
 * Checks the text form, equality and defaults of synaptic impacts and of the messages that carry
 * them. A message is written as sender and send time, the postsynaptic then presynaptic population
 * UID, a forcing flag, an impact count and five numbers per impact. Reading must give an equal
 * message and replace reused fields. Impact equality ignores the output type, so round trips also
 * compare types through expect_same_output_types.
 */
#include <gtest/gtest.h>
#include <ryn/core/messaging/synaptic_impact_message.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "messaging_test_support.h"

namespace ryn::core::messaging {
namespace {

using ryn::synapse_traits::OutputType;
using testing::fixed_uid;
using testing::text;

// Text of the sender, presynaptic and postsynaptic UIDs that make_message uses.
const std::string N = text(fixed_uid(0));
const std::string P = text(fixed_uid(100));
const std::string Q = text(fixed_uid(200));

// Connection 12, value 0.5, presynaptic neuron 3, postsynaptic neuron 4; its output type is
// written as 1.
const SynapticImpact impact_12{12, 0.5f, OutputType::INHIBITORY_CURRENT, 3, 4};

SynapticImpactMessage make_message(bool is_forcing, std::vector<SynapticImpact> impacts) {
    return {{fixed_uid(0), 9}, fixed_uid(100), fixed_uid(200), is_forcing, std::move(impacts)};
}

// Needed because impact equality skips the output type; the sizes are asserted equal first so the
// loop can index both lists.
void expect_same_output_types(const SynapticImpactMessage& read,
                              const SynapticImpactMessage& written) {
    ASSERT_EQ(read.impacts_.size(), written.impacts_.size());
    for (std::size_t i = 0; i < read.impacts_.size(); ++i) {
        EXPECT_EQ(read.impacts_[i].synapse_type_, written.impacts_[i].synapse_type_) << i;
    }
}

TEST(SynapticImpactText, WritesFiveNumbers) {
    std::ostringstream out;
    out << impact_12;
    // Fields go out as connection index, value, output type as an integer, presynaptic index and
    // postsynaptic index.
    EXPECT_EQ(out.str(), "12 0.5 1 3 4");
}

TEST(SynapticImpactMessageText, WritesPostsynapticBeforePresynapticAndReadsBackEqual) {
    struct Case {
        SynapticImpactMessage message;
        std::string expected;
    };
    // The third case pins BLOCKING as 4 and EXCITATORY as 0, the largest 64-bit connection index
    // and 32-bit neuron index, and the exponent form the stream uses for one million.
    const std::vector<Case> cases{
        {make_message(true, {impact_12}), N + " 9 " + Q + " " + P + " 1 1 12 0.5 1 3 4"},
        {make_message(false, {}), N + " 9 " + Q + " " + P + " 0 0"},
        {make_message(false,
                      {{0, -2.25f, OutputType::BLOCKING, 0, 1},
                       {18446744073709551615ULL, 1e+06f, OutputType::EXCITATORY, 4294967295u, 0}}),
         N + " 9 " + Q + " " + P + " 0 2 0 -2.25 4 0 1 18446744073709551615 1e+06 0 4294967295 0"},
    };
    for (const auto& [message, expected] : cases) {
        std::ostringstream out;
        out << message;
        EXPECT_EQ(out.str(), expected);
        std::istringstream in(out.str());
        SynapticImpactMessage read;
        // Three stale impacts, so an equal result proves that reading replaces the list instead of
        // appending to it.
        read.impacts_ = {impact_12, impact_12, impact_12};
        in >> read;
        EXPECT_FALSE(in.fail()) << expected;
        EXPECT_EQ(read, message) << expected;
        // Equality also compares these, but checking them by value pins which text field lands in
        // which member.
        EXPECT_EQ(read.presynaptic_population_uid_, fixed_uid(100));
        EXPECT_EQ(read.postsynaptic_population_uid_, fixed_uid(200));
        expect_same_output_types(read, message);
    }
}

TEST(SynapticImpactMessageText, ImpactValuesKeepSixSignificantDigits) {
    std::stringstream stream;
    stream << make_message(false, {{1, 3.14159265f, OutputType::DOPAMINE, 0, 0}});
    SynapticImpactMessage read;
    stream >> read;
    ASSERT_EQ(read.impacts_.size(), 1u);
    // The stream keeps six significant digits by default, so 3.14159265 comes back as 3.14159 and
    // such values do not round-trip exactly.
    EXPECT_EQ(read.impacts_[0].impact_value_, 3.14159f);
}

TEST(SynapticImpactMessageText, AnyNonZeroForcingFlagReadsTrue) {
    for (const auto& [flag, expected] : std::vector<std::pair<std::string, bool>>{
             {"0", false}, {"1", true}, {"7", true}, {"-1", true}}) {
        std::istringstream in(N + " 9 " + Q + " " + P + " " + flag + " 0");
        SynapticImpactMessage read;
        // Starting from the opposite of the expected flag catches a reader that skips the field.
        read.is_forcing_ = !expected;
        in >> read;
        EXPECT_FALSE(in.fail()) << flag;
        EXPECT_EQ(read.is_forcing_, expected) << flag;
    }
}

TEST(SynapticImpactText, OutputTypeOutsideItsRangeFailsTheStream) {
    // Negatives, 5, the largest int, a value beyond int and a non-number must all fail.
    for (const std::string type : {"-1", "5", "2147483647", "99999999999", "x"}) {
        std::istringstream in("12 0.5 " + type + " 3 4");
        SynapticImpact impact{};
        impact.synapse_type_ = OutputType::DOPAMINE;
        in >> impact;
        EXPECT_TRUE(in.fail()) << type;
        // On failure the stored type is untouched, and the index after it is not read, so the
        // presynaptic index keeps its value-initialised 0.
        EXPECT_EQ(impact.synapse_type_, OutputType::DOPAMINE) << type;
        EXPECT_EQ(impact.presynaptic_neuron_index_, 0u) << type;
    }
}

TEST(SynapticImpactMessageText, BadCountsFailWithoutLargeAllocations) {
    const std::string head = N + " 9 " + Q + " " + P + " 0 ";
    struct Case {
        std::string tail;
        std::size_t impacts_read;
    };
    // The first case backs a huge count with one impact, the second gives its second impact type
    // 9, and the third ends inside the first impact, which is then not kept.
    const std::vector<Case> cases{
        {"1000000000 12 0.5 1 3 4", 1},
        {"2 12 0.5 1 3 4 12 0.5 9 3 4", 1},
        {"2 12 0.5 1 3", 0},
    };
    for (const auto& [tail, impacts_read] : cases) {
        std::istringstream in(head + tail);
        SynapticImpactMessage read;
        in >> read;
        EXPECT_TRUE(in.fail()) << tail;
        EXPECT_EQ(read.impacts_.size(), impacts_read) << tail;
        // The capacity bound shows the stated count is not reserved up front.
        EXPECT_LE(read.impacts_.capacity(), 1024u) << tail;
    }
}

TEST(SynapticImpactMessageText, ZeroCountEmptiesAReusedMessage) {
    std::istringstream in(N + " 9 " + Q + " " + P + " 0 0");
    SynapticImpactMessage read = make_message(false, {impact_12, impact_12});
    in >> read;
    EXPECT_FALSE(in.fail());
    // A zero count clears the impacts carried over from before the read.
    EXPECT_TRUE(read.impacts_.empty());
}

TEST(SynapticImpactEquality, IgnoresOnlyTheOutputType) {
    // Values compare as floats: NaN is unequal to itself, and 0.0 equals -0.0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        SynapticImpact first;
        SynapticImpact second;
        bool equal;
    };
    const std::vector<Case> cases{
        {"copy", impact_12, impact_12, true},
        {"output type", impact_12, {12, 0.5f, OutputType::BLOCKING, 3, 4}, true},
        {"connection index", impact_12, {13, 0.5f, OutputType::INHIBITORY_CURRENT, 3, 4}, false},
        {"value", impact_12, {12, 0.25f, OutputType::INHIBITORY_CURRENT, 3, 4}, false},
        {"presynaptic index", impact_12, {12, 0.5f, OutputType::INHIBITORY_CURRENT, 2, 4}, false},
        {"postsynaptic index", impact_12, {12, 0.5f, OutputType::INHIBITORY_CURRENT, 3, 5}, false},
        {"NaN itself",
         {1, nan, OutputType::EXCITATORY, 0, 0},
         {1, nan, OutputType::EXCITATORY, 0, 0},
         false},
        {"zero signs",
         {1, 0.0f, OutputType::EXCITATORY, 0, 0},
         {1, -0.0f, OutputType::EXCITATORY, 0, 0},
         true},
    };
    for (const auto& [name, first, second, equal] : cases) {
        EXPECT_EQ(first == second, equal) << name;
    }
}

TEST(SynapticImpactMessageEquality, ComparesEveryFieldButOutputTypes) {
    const SynapticImpactMessage base = make_message(true, {impact_12});
    // Copies base and applies one change, so each case differs from base in a single field.
    const auto changed = [&base](auto change) {
        SynapticImpactMessage message = base;
        change(message);
        return message;
    };
    struct Case {
        const char* name;
        SynapticImpactMessage other;
        bool equal;
    };
    const std::vector<Case> cases{
        {"copy", base, true},
        {"output types",
         changed([](auto& m) { m.impacts_[0].synapse_type_ = OutputType::DOPAMINE; }), true},
        {"send time", changed([](auto& m) { m.header_.send_time_ = 10; }), false},
        {"sender", changed([](auto& m) { m.header_.sender_uid_ = fixed_uid(1); }), false},
        {"presynaptic", changed([](auto& m) { m.presynaptic_population_uid_ = fixed_uid(1); }),
         false},
        {"postsynaptic", changed([](auto& m) { m.postsynaptic_population_uid_ = fixed_uid(1); }),
         false},
        {"populations swapped", changed([](auto& m) {
             // Swapping the two population UIDs must break equality, so each UID is compared
             // against its own role.
             std::swap(m.presynaptic_population_uid_, m.postsynaptic_population_uid_);
         }),
         false},
        {"forcing", changed([](auto& m) { m.is_forcing_ = false; }), false},
        {"impact count", changed([](auto& m) { m.impacts_.push_back(impact_12); }), false},
        {"impact value", changed([](auto& m) { m.impacts_[0].impact_value_ = 1.0f; }), false},
    };
    for (const auto& [name, other, equal] : cases) {
        EXPECT_EQ(base == other, equal) << name;
    }
}

TEST(SynapticImpact, ValueInitialisedIsAllZero) {
    const SynapticImpact impact{};
    EXPECT_EQ(impact.connection_index_, 0u);
    EXPECT_EQ(impact.impact_value_, 0.0f);
    // EXCITATORY is the type written as 0, as the round-trip text above shows.
    EXPECT_EQ(impact.synapse_type_, OutputType::EXCITATORY);
    EXPECT_EQ(impact.presynaptic_neuron_index_, 0u);
    EXPECT_EQ(impact.postsynaptic_neuron_index_, 0u);
}

TEST(SynapticImpactMessage, DefaultHasItsOwnRandomPopulationsAndNoForcing) {
    const SynapticImpactMessage message;
    // A default message draws fresh random UIDs, so the pairs checked here differ.
    EXPECT_NE(message.presynaptic_population_uid_, message.postsynaptic_population_uid_);
    EXPECT_NE(message.header_.sender_uid_, message.presynaptic_population_uid_);
    EXPECT_FALSE(message.is_forcing_);
    EXPECT_TRUE(message.impacts_.empty());
}

}  // namespace
}  // namespace ryn::core::messaging
