/*
 * Checks that an error keeps its code, file, line and its own copy of the message, that copies and
 * assignments carry separate message buffers, that a missing message reads as null or as empty,
 * and that the throwing variant is a std::exception whose what() gives the message.
 */
#include <cstring>
#include <exception>

#include <gtest/gtest.h>

#include <quorl/error.h>

namespace quorl {
namespace {

TEST(Error, CarriesCodeLocationAndItsOwnCopyOfTheMessage) {
    char text[] = "FILE CORRUPTED";
    Error error(-9, "packets.cpp", 42, text);
    // Overwriting the caller's buffer after construction shows that the error copied the text
    // rather than keeping the pointer.
    text[0] = 'X';
    EXPECT_EQ(error.code(), -9);
    EXPECT_STREQ(error.file(), "packets.cpp");
    EXPECT_EQ(error.line(), 42);
    EXPECT_STREQ(error.message(), "FILE CORRUPTED");

    const Error copy = error;
    // Different pointers with equal text show that the copy owns its own buffer.
    EXPECT_NE(copy.message(), error.message());
    EXPECT_STREQ(copy.message(), "FILE CORRUPTED");
    Error assigned(-2, "x", 1);
    assigned = copy;
    EXPECT_STREQ(assigned.message(), "FILE CORRUPTED");
    EXPECT_EQ(assigned.code(), -9);
}

TEST(Error, AbsentMessageReadsAsEmpty) {
    const Error error(-2, "f", 1);
    EXPECT_EQ(error.message(), nullptr);
    EXPECT_STREQ(error.MessageOrEmpty(), "");
    static_assert(!std::is_base_of_v<std::exception, Error>);
}

TEST(ExcError, IsAStandardExceptionWithItsMessage) {
    try {
        throw ExcError(-38, "width mismatch", "board.cpp", 7);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "width mismatch");
        const auto& error = dynamic_cast<const ExcError&>(e);
        EXPECT_EQ(error.code(), -38);
        EXPECT_EQ(error.line(), 7);
    }
    EXPECT_STREQ(ExcError(-2, nullptr, "f", 1).what(), "");
}

}  // namespace
}  // namespace quorl
