/*
 * Streams a message header as its sender UID, a space and its send time, and copies the header out
 * of whichever message a variant holds.
 */
#include <ryn/core/messaging/message_header.h>
#include <ryn/core/messaging/messages.h>

#include <variant>

namespace ryn::core::messaging {

std::ostream& operator<<(std::ostream& stream, const MessageHeader& header) {
    return stream << header.sender_uid_ << ' ' << header.send_time_;
}

std::istream& operator>>(std::istream& stream, MessageHeader& header) {
    return stream >> header.sender_uid_ >> header.send_time_;
}

}  // namespace ryn::core::messaging

namespace ryn::core {

messaging::MessageHeader get_header(const messaging::MessageVariant& message) {
    // Every alternative must have a header_ member; the header is returned by value.
    return std::visit([](const auto& alternative) { return alternative.header_; }, message);
}

}  // namespace ryn::core
