#pragma once

#include <ryn/core/messaging/messages.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ryn::core::messaging {

// The wire format of the ZeroMQ bus: one finished FlatBuffers buffer whose root table is a
// MessageEnvelope holding the message as a union tagged with its variant index plus one.
std::vector<std::uint8_t> pack_to_envelope(const MessageVariant& message);

// Verifies the `size` bytes at `data` before reading them: a buffer that is not a complete
// envelope, or whose union tag names no message type, throws std::logic_error. The buffer may
// start at any address.
MessageVariant extract_from_envelope(const std::uint8_t* data, std::size_t size);
MessageVariant extract_from_envelope(const std::vector<std::uint8_t>& envelope);

}  // namespace ryn::core::messaging
