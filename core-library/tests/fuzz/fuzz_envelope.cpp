// libFuzzer harness of the envelope reader: any bytes at any alignment either extract to a
// message, which packs again, or throw std::logic_error.

#include <ryn/core/messaging/message_envelope.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte moves the envelope off the 8-byte alignment, as a ZeroMQ frame may be.
    const std::size_t shift = data[0] % 8;
    std::vector<std::uint64_t> storage(size / 8 + 2);
    std::uint8_t* envelope = reinterpret_cast<std::uint8_t*>(storage.data()) + shift;
    std::memcpy(envelope, data + 1, size - 1);
    try {
        const auto message = ryn::core::messaging::extract_from_envelope(envelope, size - 1);
        ryn::core::messaging::pack_to_envelope(message);
    } catch (const std::logic_error&) {
    }
    return 0;
}
