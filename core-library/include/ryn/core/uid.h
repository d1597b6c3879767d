#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#if defined(RYN_UID_SEEDED_STREAM_GENERATOR)
#include <ryn/core/chacha20_stream.h>
#endif

namespace ryn::core {

namespace detail {

inline constexpr size_t uid_text_length = 36;

// Writes the 8-4-4-4-12 lower-case text form into out, which holds uid_text_length characters.
inline void write_uid_text(const boost::uuids::uuid& value, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < value.size(); ++i) {
        *out++ = digits[value.data[i] >> 4];
        *out++ = digits[value.data[i] & 0x0F];
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            *out++ = '-';
        }
    }
}

inline std::array<char, uid_text_length> uid_text(const boost::uuids::uuid& value) {
    std::array<char, uid_text_length> text;
    write_uid_text(value, text.data());
    return text;
}

#if defined(RYN_UID_SEEDED_STREAM_GENERATOR)
// The image classification programs draw each identifier from a generator of its own over a
// ChaCha20 stream, seeded from the standard random device when it is made.
inline boost::uuids::uuid make_random_uuid() {
    auto stream = ChaCha20Stream::from_random_device();
    return boost::uuids::basic_random_generator<ChaCha20Stream>(stream)();
}
#else
// A generator made for one identifier alone: it reads the entropy source for every identifier.
inline boost::uuids::uuid make_random_uuid() {
    return boost::uuids::random_generator_pure{}();
}
#endif

}  // namespace detail

struct UID {
    UID() : UID(true) {}
    explicit UID(bool random) : tag(random ? detail::make_random_uuid() : boost::uuids::uuid{}) {}
    explicit UID(const boost::uuids::uuid& value) : tag(value) {}
    explicit UID(boost::uuids::uuid&& value) : tag(value) {}
    explicit UID(const std::array<uint8_t, 16>& bytes) {
        std::memcpy(tag.data, bytes.data(), bytes.size());
    }
    // Declared so that moving an identifier copies it: a moved-from entity keeps its identifier.
    UID(const UID&) = default;

    operator const boost::uuids::uuid&() const { return tag; }
    operator boost::uuids::uuid&() { return tag; }

    explicit operator std::string() const {
        const auto text = detail::uid_text(tag);
        return std::string(text.data(), text.size());
    }

    explicit operator bool() const { return !tag.is_nil(); }

    // Reversed byte order: ordered containers of identifiers run in descending byte order.
    bool operator<(const UID& other) const {
        return std::memcmp(other.tag.data, tag.data, sizeof(tag.data)) < 0;
    }
    bool operator==(const UID& other) const {
        return std::memcmp(tag.data, other.tag.data, sizeof(tag.data)) == 0;
    }
    bool operator!=(const UID& other) const { return !(*this == other); }

    boost::uuids::uuid tag;
};

// The UUID library's own hash of a UUID value, spelled out so that it is 64-bit everywhere.
struct uid_hash {
    size_t operator()(const UID& uid) const {
        uint64_t seed = 0;
        for (const uint8_t byte : uid.tag.data) {
            seed ^= (seed << 6) + byte + (seed >> 2) + 0x9e3779b9U;
        }
        return static_cast<size_t>(seed);
    }
};

inline std::ostream& operator<<(std::ostream& stream, const UID& uid) {
    const auto text = detail::uid_text(uid.tag);
    // Through a string view, so that the stream's width and fill apply to the whole text.
    return stream << std::string_view(text.data(), text.size());
}

inline std::istream& operator>>(std::istream& stream, UID& uid) {
    const auto hex_value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const auto read_hex = [&](int& value) {
        char c = 0;
        if (!(stream >> c)) return false;
        value = hex_value(c);
        if (value < 0) {
            stream.setstate(std::ios_base::failbit);
            return false;
        }
        return true;
    };
    boost::uuids::uuid value{};
    for (size_t i = 0; i < value.size(); ++i) {
        int high = 0;
        int low = 0;
        if (!read_hex(high) || !read_hex(low)) return stream;
        value.data[i] = static_cast<uint8_t>(high << 4 | low);
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            char hyphen = 0;
            if (!(stream >> hyphen)) return stream;
            if (hyphen != '-') {
                stream.setstate(std::ios_base::failbit);
                return stream;
            }
        }
    }
    uid.tag = value;
    return stream;
}

// Declared for the Python core module, which registers it as a class; it yields a continuous
// sequence of identifiers (the counter in the last eight bytes, big-endian), shared by the process.
class continuously_uid_generator {
public:
    boost::uuids::uuid operator()() const {
        uint64_t value = counter().fetch_add(1) + 1;
        boost::uuids::uuid result{};
        for (size_t i = result.size(); i-- > 8; value >>= 8) {
            result.data[i] = static_cast<uint8_t>(value & 0xFF);
        }
        return result;
    }

    // The next identifier carries the counter value + 1.
    void reset(uint64_t value) { counter().store(value); }

private:
    static std::atomic<uint64_t>& counter() {
        static std::atomic<uint64_t> value{0};
        return value;
    }
};

}  // namespace ryn::core

// Writes the 36-character text directly; width, fill and alignment specs apply to the whole text.
template <>
struct fmt::formatter<ryn::core::UID> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const ryn::core::UID& uid, FormatContext& ctx) const -> decltype(ctx.out()) {
        const auto text = ryn::core::detail::uid_text(uid.tag);
        return fmt::formatter<std::string_view>::format(std::string_view(text.data(), text.size()),
                                                        ctx);
    }
};
