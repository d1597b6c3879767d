/*
 * Checks the UID type: its 36-character text form and hash, random version-4 generation, and
 * construction from 16 bytes or a Boost UUID. It also checks ordering, equality, stream reading
 * and writing with width and fill, and the counting generator. Fixed byte patterns let texts and
 * results be compared as literals.
 */
#include <array>
#include <cstdint>
#include <iomanip>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/uuid/uuid_hash.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ryn/core/uid.h>

namespace ryn::core {
namespace {

// Bytes 0 to 15 in order, so each byte's text matches its position.
UID sequence_uid() {
    return UID(std::array<uint8_t, 16>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                                       0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f});
}

UID high_uid() {
    return UID(std::array<uint8_t, 16>{0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88, 0x77, 0x66,
                                       0x55, 0x44, 0x33, 0x22, 0x11, 0x80});
}

struct KnownUid {
    UID uid;
    std::string text;
    uint64_t hash;
};

// Each UID's text and hash must match these literals exactly.
std::vector<KnownUid> known_uids() {
    return {
        {UID(false), "00000000-0000-0000-0000-000000000000", 0xF3B95195C79F012FULL},
        {sequence_uid(), "00010203-0405-0607-0809-0a0b0c0d0e0f", 0xD22761CA754981B7ULL},
    };
}

TEST(UID, KnownTextFormsAndHashes) {
    for (const auto& known : known_uids()) {
        SCOPED_TRACE(known.text);
        EXPECT_EQ(static_cast<std::string>(known.uid), known.text);
        std::ostringstream stream;
        stream << known.uid;
        EXPECT_EQ(stream.str(), known.text);
        EXPECT_EQ(fmt::format("{}", known.uid), known.text);
        EXPECT_EQ(uid_hash{}(known.uid), known.hash);
    }
}

TEST(UID, HashMatchesTheUuidLibraryOnRandomIdentifiers) {
    for (int i = 0; i < 100; ++i) {
        const UID uid;
        // uid_hash equals Boost's hash_value of the underlying tag.
        EXPECT_EQ(uid_hash{}(uid), boost::uuids::hash_value(uid.tag));
    }
}

TEST(UID, RandomIdentifiersAreVersion4AndDistinct) {
    std::set<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        const UID uid;
        const auto text = static_cast<std::string>(uid);
        EXPECT_TRUE(static_cast<bool>(uid));
        // Position 14 is the version digit, and position 19 holds the variant, which for random
        // version-4 UUIDs is 8, 9, a or b.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 200U);
    EXPECT_TRUE(static_cast<bool>(UID(true)));
    EXPECT_FALSE(static_cast<bool>(UID(false)));
}

TEST(UID, ConstructionFromBytesAndUuidValues) {
    const UID uid = sequence_uid();
    for (uint8_t i = 0; i < 16; ++i) {
        EXPECT_EQ(uid.tag.data[i], i);
    }
    // A UID converts implicitly to a Boost UUID and can be rebuilt from one by copy or by move.
    boost::uuids::uuid value = uid;
    EXPECT_EQ(UID(value), uid);
    EXPECT_EQ(UID(std::move(value)), uid);
    EXPECT_FALSE(static_cast<bool>(UID(std::array<uint8_t, 16>{})));
}

TEST(UID, OrderingIsReversedByteOrder) {
    const UID nil(false);
    const UID low = sequence_uid();
    const UID high = high_uid();
    // The UID with larger bytes sorts first: low is less than nil and high is less than low, so
    // the set lists high, low, nil.
    EXPECT_TRUE(low < nil);
    EXPECT_FALSE(nil < low);
    EXPECT_TRUE(high < low);
    EXPECT_FALSE(low < low);
    const std::set<UID> ordered{nil, low, high};
    EXPECT_EQ(std::vector<UID>(ordered.begin(), ordered.end()), (std::vector<UID>{high, low, nil}));
}

TEST(UID, EqualityComparesAllBytes) {
    UID a = sequence_uid();
    UID b = sequence_uid();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Flipping one bit of the last byte breaks equality, so that byte takes part in the
    // comparison.
    b.tag.data[15] ^= 1;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
}

TEST(UID, MovingCopies) {
    UID source;
    const UID before = source;
    UID target = std::move(source);
    // The source still holds its value after the move, so moving copies the bytes.
    EXPECT_EQ(source, before);
    EXPECT_EQ(target, before);
}

struct ReadCase {
    const char* input;
    bool good;
};

TEST(UID, ReadingTheTextForm) {
    const UID expected = sequence_uid();
    // Upper-case digits and leading whitespace are accepted. A failed read leaves the target
    // unchanged, which is why each case starts from high_uid.
    const ReadCase cases[] = {
        {"00010203-0405-0607-0809-0a0b0c0d0e0f", true},
        {"00010203-0405-0607-0809-0A0B0C0D0E0F", true},
        {"   00010203-0405-0607-0809-0a0b0c0d0e0f", true},
        {"0001020304050607-0809-0a0b0c0d0e0f", false},    // hyphen after byte 3 missing
        {"00010203-0405-0607-0809-0a0b0c0d0e0g", false},  // not a hex digit
        {"00010203-0405-0607-0809-0a0b0c0d0e", false},    // ends early
        {"00010203_0405-0607-0809-0a0b0c0d0e0f", false},  // wrong separator
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream stream(c.input);
        UID uid = high_uid();
        stream >> uid;
        EXPECT_EQ(static_cast<bool>(stream), c.good);
        EXPECT_EQ(uid, c.good ? expected : high_uid());
    }
}

TEST(UID, StreamRoundTripOfRandomIdentifiers) {
    for (int i = 0; i < 50; ++i) {
        const UID written;
        std::stringstream stream;
        stream << written << ' ' << UID(false);
        UID read(false);
        // Default-constructed and so random; reading the nil text into it must give the nil UID.
        UID nil;
        stream >> read >> nil;
        EXPECT_TRUE(stream);
        EXPECT_EQ(read, written);
        EXPECT_FALSE(static_cast<bool>(nil));
    }
}

TEST(UID, WidthAndFillApplyToTheWholeText) {
    const UID uid = sequence_uid();
    const std::string text = "00010203-0405-0607-0809-0a0b0c0d0e0f";
    std::ostringstream right;
    right << std::setw(40) << std::setfill('*') << uid << '|' << uid;
    // Width applies to the whole 36-character text and only to the next insertion: 40 leaves 4
    // fill characters, and the UID after the bar is unpadded.
    EXPECT_EQ(right.str(), "****" + text + "|" + text);
    std::ostringstream left;
    left << std::left << std::setw(38) << std::setfill('.') << uid;
    EXPECT_EQ(left.str(), text + "..");
    // fmt takes the same alignment, padding to 38 with two spaces.
    EXPECT_EQ(fmt::format("[{:>38}]", uid), "[  " + text + "]");
}

TEST(ContinuouslyUidGenerator, CountsFromTheResetValue) {
    continuously_uid_generator generator;
    generator.reset(0x0102030405060708ULL);
    const UID first(generator());
    const UID second(generator());
    // Each call yields the counter plus one, written big-endian into the last eight bytes with the
    // first eight zero: a reset to ...0708 gives ...0709, then ...070a.
    EXPECT_EQ(static_cast<std::string>(first), "00000000-0000-0000-0102-030405060709");
    EXPECT_EQ(static_cast<std::string>(second), "00000000-0000-0000-0102-03040506070a");
}

}  // namespace
}  // namespace ryn::core
