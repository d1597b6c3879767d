/*
 * Collects the spike messages that reach a channel's endpoint and keeps them in a buffer sorted by
 * send time, so that a range of steps can be read back and older steps dropped. update drains the
 * endpoint without waiting, inserts each message in order and returns only the new ones.
 * read_some_from_buffer and drop_messages_before both rely on that order, through binary searches.
 */
#include <ryn/framework/io/output_channel.h>

#include <algorithm>
#include <chrono>

namespace ryn::framework::io::output {

namespace {

using core::messaging::SpikeMessage;

// Comparator for lower_bound, which passes the element first and the step second.
bool sent_before(const SpikeMessage& message, core::Step step) {
    return message.header_.send_time_ < step;
}

// Comparator for upper_bound, which passes the step first and the element second.
bool sent_after(core::Step step, const SpikeMessage& message) {
    return step < message.header_.send_time_;
}

}  // namespace

std::vector<SpikeMessage> OutputChannel::update() {
    // A zero timeout takes only what has already arrived and never blocks the step loop.
    endpoint_.receive_all_messages(std::chrono::milliseconds{0});
    std::vector<SpikeMessage> received = endpoint_.unload_messages<SpikeMessage>(base_.uid_);
    for (const SpikeMessage& message : received) {
        // Messages come almost always in send-time order, so this is an append; a late one goes
        // after every buffered message of its send time.
        const auto position = std::upper_bound(message_buffer_.begin(), message_buffer_.end(),
                                               message.header_.send_time_, sent_after);
        message_buffer_.insert(position, message);
    }
    return received;
}

std::vector<SpikeMessage> OutputChannel::read_some_from_buffer(core::Step first,
                                                               core::Step last) const {
    // An inverted range reads nothing.
    if (first > last) {
        return {};
    }
    const auto begin =
        std::lower_bound(message_buffer_.begin(), message_buffer_.end(), first, sent_before);
    // With buffered send times 3, 4, 4, 5, reading 4 to 4 starts at the first 4 and ends before
    // the 5, giving the two messages of step 4.
    const auto end = std::upper_bound(begin, message_buffer_.end(), last, sent_after);
    return {begin, end};
}

void OutputChannel::drop_messages_before(core::Step step) {
    // Messages sent at the given step itself are kept; only earlier ones go.
    message_buffer_.erase(
        message_buffer_.begin(),
        std::lower_bound(message_buffer_.begin(), message_buffer_.end(), step, sent_before));
}

}  // namespace ryn::framework::io::output
