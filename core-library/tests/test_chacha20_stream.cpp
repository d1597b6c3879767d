/*
 * Checks the ChaCha20 word stream against a fixed key, nonce and counter, checks that two streams
 * seeded from the random device differ, and checks that generated identifiers have the
 * random-version layout.
 */
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <ryn/core/chacha20_stream.h>
#include <ryn/core/uid.h>

namespace ryn::core {
namespace {

TEST(ChaCha20Stream, MatchesTheCipherTestVector) {
    // Key 00 01 .. 1f, nonce 00 00 00 09 00 00 00 4a 00 00 00 00, block counter 1.
    std::array<uint32_t, 8> key;
    for (uint32_t i = 0; i < 8; ++i) {
        // Packs four consecutive byte values little-endian into each key word, so for i = 1 the
        // word is 0x07060504.
        key[i] = (4 * i) | (4 * i + 1) << 8 | (4 * i + 2) << 16 | (4 * i + 3) << 24;
    }
    ChaCha20Stream stream(key, 1, {0x09000000, 0x4a000000, 0x00000000});
    const uint32_t expected[16] = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                   0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                   0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                   0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    for (const uint32_t word : expected) {
        // Each call yields the next 32-bit word of the current block, so sixteen calls consume
        // exactly one block.
        EXPECT_EQ(stream(), word);
    }
    // The next block continues with the next counter value, not a repeat.
    EXPECT_NE(stream(), expected[0]);
}

TEST(ChaCha20Stream, SeededStreamsDiffer) {
    auto first = ChaCha20Stream::from_random_device();
    auto second = ChaCha20Stream::from_random_device();
    // Only the first words are compared, so a chance match between two seeds is the only way this
    // can fail.
    EXPECT_NE(first(), second());
}

// This file is compiled with the programs' identifier generator selected.
TEST(ChaCha20Stream, ProgramIdentifiersAreRandomVersion4) {
    std::set<std::string> texts;
    for (int i = 0; i < 100; ++i) {
        const auto text = static_cast<std::string>(UID());
        // In the 8-4-4-4-12 text form, index 14 is the first digit of the third group, which holds
        // the version.
        EXPECT_EQ(text[14], '4') << text;
        // Index 19 opens the fourth group; the variant bits 10 leave only 8, 9, a or b there.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        texts.insert(text);
    }
    // A set of 100 texts means no identifier repeated.
    EXPECT_EQ(texts.size(), 100U);
}

}  // namespace
}  // namespace ryn::core
