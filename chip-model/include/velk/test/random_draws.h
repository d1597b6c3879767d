#pragma once

#include <cstdint>
#include <random>

// The random primitives of the generators, written out instead of taken from the standard
// distributions so that one seed gives the same networks and scenarios on every library.
namespace velk::test::random_draws {

using Engine = std::mt19937_64;

// x / 2^64 for the next output x, kept below 1.
inline double Canonical(Engine& engine) {
    const double u = static_cast<double>(engine()) * 0x1p-64;
    return u < 1.0 ? u : 0.9999999999999999;
}

// Uniform in [0, n - 1] by multiply-and-reject; n must be at least 1.
inline uint64_t Below(Engine& engine, uint64_t n) {
    const uint64_t threshold = (0 - n) % n;  // (2^64 - n) mod n
    unsigned __int128 product = static_cast<unsigned __int128>(engine()) * n;
    while (static_cast<uint64_t>(product) < threshold) {
        product = static_cast<unsigned __int128>(engine()) * n;
    }
    return static_cast<uint64_t>(product >> 64);
}

// Uniform in the closed range [low, high]; high must not be below low.
inline uint64_t InRange(Engine& engine, uint64_t low, uint64_t high) {
    return low + Below(engine, high - low + 1);
}

// The top `bits` bits (1 to 63) of the next output.
inline uint64_t TopBits(Engine& engine, unsigned bits) {
    return engine() >> (64 - bits);
}

}  // namespace velk::test::random_draws
