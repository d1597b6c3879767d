/*
 * Builders of deterministic identifiers and of small spike and impact messages, giving the
 * messaging and backend tests expected values that are known ahead.
 */
#pragma once

#include <ryn/core/messaging/messages.h>
#include <ryn/core/uid.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace ryn::core::testing {

// A fixed identifier whose 16 bytes are `first`, `first` + 1, ...; tests need no randomness.
inline UID fixed_uid(std::uint8_t first) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The addition wraps modulo 256: first 0xF5 gives 0xF5 up to 0xFF for i 0 to 10, then 0x00
        // up to 0x04.
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return UID(bytes);
}

inline std::string text(const UID& uid) {
    // The explicit conversion yields the 36-character lower-case text, the form the tests compare
    // with captured log lines.
    return static_cast<std::string>(uid);
}

inline messaging::SpikeMessage spike(const UID& sender, Step send_time,
                                     messaging::SpikeData indexes = {}) {
    return {{sender, send_time}, std::move(indexes)};
}

inline messaging::SynapticImpactMessage impact_message(const UID& sender, Step send_time) {
    // Every impact has the same pair of synapse ends, a false flag and no entries; only sender and
    // step differ.
    return {{sender, send_time}, fixed_uid(0xA0), fixed_uid(0xB0), false, {}};
}

}  // namespace ryn::core::testing
