/*
 * Checks the header's text form, written as the sender UID's hyphenated hex text, one space and
 * the send time, and read back by stream extraction; it also checks a default header and the
 * header lookup over a message variant.
 */
#include <gtest/gtest.h>
#include <ryn/core/messaging/messages.h>

#include <sstream>
#include <variant>

#include "messaging_test_support.h"

namespace ryn::core::messaging {
namespace {

using testing::fixed_uid;
using testing::text;

TEST(MessageHeaderText, WritesSenderBlankSendTime) {
    std::ostringstream out;
    out << MessageHeader{fixed_uid(0), 12};
    // fixed_uid(0) is written as the hex text shown, then one space and the send time in decimal.
    EXPECT_EQ(out.str(), "00010203-0405-0607-0809-0a0b0c0d0e0f 12");
}

TEST(MessageHeaderText, ReadsBackWhatItWrote) {
    // The largest 64-bit unsigned value shows that the send time round-trips without narrowing.
    const MessageHeader written{fixed_uid(7), 18446744073709551615ULL};
    std::stringstream stream;
    stream << written;
    // The target starts with a different sender and time, so equal fields after reading prove the
    // reader overwrote both.
    MessageHeader read{UID(false), 0};
    stream >> read;
    EXPECT_FALSE(stream.fail());
    EXPECT_EQ(read.sender_uid_, written.sender_uid_);
    EXPECT_EQ(read.send_time_, written.send_time_);
}

TEST(MessageHeaderText, MalformedSenderFailsAndKeepsTheOldSender) {
    // A character where a hyphen belongs makes the sender unreadable.
    std::istringstream in("00010203x0405-0607-0809-0a0b0c0d0e0f 12");
    MessageHeader header{fixed_uid(3), 4};
    in >> header;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(header.sender_uid_, fixed_uid(3));
    // Neither field is written on failure, not even the time that follows the bad sender.
    EXPECT_EQ(header.send_time_, 4u);
}

TEST(MessageHeader, DefaultHasRandomSenderAndTimeZero) {
    const MessageHeader first;
    const MessageHeader second;
    EXPECT_TRUE(static_cast<bool>(first.sender_uid_));
    // Two default headers get distinct senders, so the sender is drawn anew on each construction.
    EXPECT_NE(first.sender_uid_, second.sender_uid_);
    EXPECT_EQ(first.send_time_, 0u);
}

TEST(GetHeader, ReturnsTheHeaderOfEitherAlternative) {
    const MessageVariant spike = SpikeMessage{{fixed_uid(1), 5}, {1, 2}};
    SynapticImpactMessage impact_message;
    impact_message.header_ = {fixed_uid(2), 6};
    const MessageVariant impact = impact_message;
    EXPECT_EQ(text(get_header(spike).sender_uid_), text(fixed_uid(1)));
    EXPECT_EQ(get_header(spike).send_time_, 5u);
    EXPECT_EQ(get_header(impact).sender_uid_, fixed_uid(2));
    EXPECT_EQ(get_header(impact).send_time_, 6u);
}

}  // namespace
}  // namespace ryn::core::messaging
