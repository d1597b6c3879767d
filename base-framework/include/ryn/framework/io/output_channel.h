#pragma once

#include <ryn/core/core.h>
#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/messages.h>

#include <utility>
#include <vector>

namespace ryn::framework::io::output {

// Keeps every spike message its endpoint receives, ordered by send time, for reads by step.
class OutputChannel {
public:
    // The endpoint comes subscribed (or not) as the caller wants; the channel subscribes nothing.
    OutputChannel(const core::UID& channel_uid, core::MessageEndpoint&& endpoint)
        : base_{channel_uid, {}}, endpoint_(std::move(endpoint)) {}
    OutputChannel(OutputChannel&&) = default;

    const core::UID& get_uid() const { return base_.uid_; }
    core::TagMap& get_tags() { return base_.tags_; }

    // Takes the messages delivered to the endpoint into the buffer and returns them, in arrival
    // order.
    std::vector<core::messaging::SpikeMessage> update();

    // Copies of the buffered messages whose send time lies in [first, last], in send-time order
    // (arrival order among equal send times); empty when first > last.
    std::vector<core::messaging::SpikeMessage> read_some_from_buffer(core::Step first,
                                                                     core::Step last) const;

    // Releases the buffered messages whose send time lies before `step`, for a reader that has
    // counted them and runs for long: without it the buffer keeps every message of the run.
    void drop_messages_before(core::Step step);

protected:
    core::BaseData base_;
    core::MessageEndpoint endpoint_;
    std::vector<core::messaging::SpikeMessage> message_buffer_;
};

}  // namespace ryn::framework::io::output
