/*
 * Generates the ChaCha20 keystream as a uniform random bit generator, one 32-bit word at a time.
 * The constructor lays out a 16-word state. Each call to operator() returns the next word of a
 * cached block. When the block runs out, next_block rounds a copy of the state, adds the state
 * back and advances the counter, so words come out in keystream order.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>

namespace ryn::core {

// The keystream of the ChaCha20 cipher (256-bit key, 32-bit block counter, 96-bit nonce) as a
// uniform random bit generator of 32-bit words, in keystream order.
class ChaCha20Stream {
public:
    using result_type = uint32_t;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    // Words 0-3 are fixed constants, 4-11 the key, 12 the block counter and 13-15 the nonce;
    // next_block advances the counter at index 12.
    ChaCha20Stream(const std::array<uint32_t, 8>& key, uint32_t counter,
                   const std::array<uint32_t, 3>& nonce)
        : state_{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, key[0], key[1],
                 key[2],     key[3],     key[4],     key[5],     key[6], key[7],
                 counter,    nonce[0],   nonce[1],   nonce[2]} {}

    // Key and nonce drawn from the standard random device.
    static ChaCha20Stream from_random_device() {
        std::random_device device;
        std::array<uint32_t, 8> key;
        std::array<uint32_t, 3> nonce;
        for (auto& word : key) word = device();
        for (auto& word : nonce) word = device();
        // Starting the counter at 0 begins the stream at the first keystream block.
        return ChaCha20Stream(key, 0, nonce);
    }

    result_type operator()() {
        // position_ starts at 16, so the first call fills a block before reading a word.
        if (position_ == block_.size()) {
            next_block();
        }
        return block_[position_++];
    }

private:
    // Callers pass only 7, 8, 12 or 16, so neither shift reaches 32.
    static constexpr uint32_t rotate_left(uint32_t value, int bits) {
        return (value << bits) | (value >> (32 - bits));
    }

    static void quarter_round(std::array<uint32_t, 16>& x, size_t a, size_t b, size_t c, size_t d) {
        x[a] += x[b];
        x[d] = rotate_left(x[d] ^ x[a], 16);
        x[c] += x[d];
        x[b] = rotate_left(x[b] ^ x[c], 12);
        x[a] += x[b];
        x[d] = rotate_left(x[d] ^ x[a], 8);
        x[c] += x[d];
        x[b] = rotate_left(x[b] ^ x[c], 7);
    }

    void next_block() {
        block_ = state_;
        // Each pass is one column round and one diagonal round, so ten passes give twenty rounds.
        for (int round = 0; round < 10; ++round) {
            quarter_round(block_, 0, 4, 8, 12);
            quarter_round(block_, 1, 5, 9, 13);
            quarter_round(block_, 2, 6, 10, 14);
            quarter_round(block_, 3, 7, 11, 15);
            quarter_round(block_, 0, 5, 10, 15);
            quarter_round(block_, 1, 6, 11, 12);
            quarter_round(block_, 2, 7, 8, 13);
            quarter_round(block_, 3, 4, 9, 14);
        }
        for (size_t i = 0; i < block_.size(); ++i) {
            block_[i] += state_[i];
        }
        // Only the counter changes between blocks; the key and nonce words stay fixed.
        ++state_[12];
        position_ = 0;
    }

    std::array<uint32_t, 16> state_;
    std::array<uint32_t, 16> block_{};
    size_t position_ = 16;
};

}  // namespace ryn::core
