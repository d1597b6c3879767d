/*
 * Checks the text form of spike messages and of their index lists: the exact written text, reading
 * back to an equal message, reading into a message that already holds indexes, failure on bad
 * text, and equality. Each test walks a table of cases and tags every expectation with the case
 * text, so a failing row can be found.
 */
#include <gtest/gtest.h>
#include <ryn/core/messaging/spike_message.h>

#include <sstream>
#include <string>
#include <vector>

#include "messaging_test_support.h"

namespace ryn::core::messaging {
namespace {

using testing::fixed_uid;
using testing::text;

const std::string N = text(fixed_uid(0));

TEST(SpikeMessageText, WritesByteExactAndReadsBackEqual) {
    struct Case {
        SpikeMessage message;
        std::string expected;
    };
    // A message writes a blank before each field: sender, send time, index count, then each index.
    // So the text starts with a blank and ends without one, and the last case shows that index
    // 4294967295 and zeros survive the round trip.
    const std::vector<Case> cases{
        {{{fixed_uid(0), 5}, {3, 7}}, " " + N + " 5 2 3 7"},
        {{{fixed_uid(0), 5}, {}}, " " + N + " 5 0"},
        {{{fixed_uid(0), 0}, {4294967295u, 0, 0}}, " " + N + " 0 3 4294967295 0 0"},
    };
    for (const auto& [message, expected] : cases) {
        std::ostringstream out;
        out << message;
        EXPECT_EQ(out.str(), expected);
        std::istringstream in(out.str());
        // Prefilled with a nil sender, another time and six indexes, so equality after reading
        // shows that every field, including the index count, was overwritten.
        SpikeMessage read{{UID(false), 99}, {1, 2, 3, 4, 5, 6}};
        in >> read;
        EXPECT_FALSE(in.fail()) << expected;
        EXPECT_EQ(read, message) << expected;
    }
}

// The index list's own output puts a blank after each index, unlike the message form, so {3, 7}
// gives "3 7 " and an empty list gives nothing.
TEST(SpikeDataText, PutsABlankAfterEveryIndex) {
    const std::vector<std::pair<SpikeData, std::string>> cases{
        {{3, 7}, "3 7 "}, {{}, ""}, {{0}, "0 "}};
    for (const auto& [indexes, expected] : cases) {
        std::ostringstream out;
        out << indexes;
        EXPECT_EQ(out.str(), expected);
    }
}

TEST(SpikeMessageText, ReadingReplacesTheIndexesOfAReusedMessage) {
    struct Case {
        std::string indexes_text;
        SpikeData expected;
    };
    const std::vector<Case> cases{
        {"0", {}},
        {"2 8 9", {8, 9}},
        {"6 1 2 3 4 5 6", {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& [indexes_text, expected] : cases) {
        // The text has no leading blank, so the reader does not need the one the writer puts
        // first.
        std::istringstream in(N + " 3 " + indexes_text);
        // Starting from five indexes, the cases shrink the list to zero and two and grow it to
        // six, so reading replaces rather than appends.
        SpikeMessage message{{UID(false), 0}, {10, 11, 12, 13, 14}};
        in >> message;
        EXPECT_FALSE(in.fail()) << indexes_text;
        EXPECT_EQ(message.neuron_indexes_, expected) << indexes_text;
    }
}

TEST(SpikeMessageText, BadTextFailsTheStreamWithoutLargeAllocations) {
    struct Case {
        std::string text;
        SpikeData expected_indexes;
    };
    // Each case fails and keeps only the indexes read before the failure; a non-number, a lone
    // minus sign and a value one above 4294967295 each stop the read without being stored.
    const std::vector<Case> cases{
        // A count that the text does not back keeps the indexes that were there.
        {N + " 3 1000000000 4 5", {4, 5}},
        {N + " 3 18446744073709551615", {}},
        {N + " 3 2 4 x", {4}},
        {N + " 3 2 4 -", {4}},
        {N + " 3 1 4294967296", {}},
    };
    for (const auto& [bad_text, expected_indexes] : cases) {
        std::istringstream in(bad_text);
        SpikeMessage message;
        in >> message;
        EXPECT_TRUE(in.fail()) << bad_text;
        EXPECT_EQ(message.neuron_indexes_, expected_indexes) << bad_text;
        // Capacity stays small even for a count of a billion, so the reader grows the list as
        // indexes arrive instead of reserving the stated count.
        EXPECT_LE(message.neuron_indexes_.capacity(), 1024u) << bad_text;
    }
}

TEST(SpikeMessageText, UnreadableCountLeavesTheIndexesAlone) {
    std::istringstream in(N + " 3 many");
    SpikeMessage message{{UID(false), 0}, {1, 2}};
    in >> message;
    // The count did not parse, so the old indexes are not cleared; a parsed count of zero does
    // clear them, as the replacing test shows.
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(message.neuron_indexes_, (SpikeData{1, 2}));
}

TEST(SpikeMessageEquality, ComparesSendTimeSenderAndIndexesInOrder) {
    const SpikeMessage base{{fixed_uid(0), 5}, {3, 7}};
    struct Case {
        const char* name;
        SpikeMessage other;
        bool equal;
    };
    const std::vector<Case> cases{
        {"copy", base, true},
        {"send time", {{fixed_uid(0), 6}, {3, 7}}, false},
        {"sender", {{fixed_uid(1), 5}, {3, 7}}, false},
        {"index order", {{fixed_uid(0), 5}, {7, 3}}, false},
        {"index count", {{fixed_uid(0), 5}, {3, 7, 7}}, false},
        {"no indexes", {{fixed_uid(0), 5}, {}}, false},
    };
    for (const auto& [name, other, equal] : cases) {
        // Both operand orders are checked, and the cases show that index order and index count
        // both matter.
        EXPECT_EQ(base == other, equal) << name;
        EXPECT_EQ(other == base, equal) << name;
    }
}

}  // namespace
}  // namespace ryn::core::messaging
