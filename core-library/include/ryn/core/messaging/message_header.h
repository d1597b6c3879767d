#pragma once

#include <ryn/core/uid.h>

#include <cstdint>
#include <istream>
#include <ostream>

namespace ryn::core {

// A simulation step number; message send times are steps.
using Step = std::uint64_t;

}  // namespace ryn::core

namespace ryn::core::messaging {

// Sender and send time at the head of every message.
struct MessageHeader {
    UID sender_uid_;
    Step send_time_ = 0;
};

// Sender text, a blank, the send time.
std::ostream& operator<<(std::ostream& stream, const MessageHeader& header);
std::istream& operator>>(std::istream& stream, MessageHeader& header);

}  // namespace ryn::core::messaging
