#pragma once

#include <ryn/core/core.h>
#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/messages.h>

#include <functional>
#include <utility>

namespace ryn::framework::io::input {

// The indexes of the input neurons that spike at a step.
using DataGenerator = std::function<core::messaging::SpikeData(core::Step step)>;

// Sends its generator's spikes, one spike message per step that has any, with the channel as
// sender.
class InputChannel {
public:
    InputChannel(const core::UID& channel_uid, core::MessageEndpoint&& endpoint,
                 DataGenerator&& generator)
        : base_{channel_uid, {}},
          endpoint_(std::move(endpoint)),
          generator_(std::move(generator)) {}
    InputChannel(const core::UID& channel_uid, core::MessageEndpoint&& endpoint,
                 const DataGenerator& generator)
        : base_{channel_uid, {}}, endpoint_(std::move(endpoint)), generator_(generator) {}
    InputChannel(const InputChannel&) = delete;
    InputChannel(InputChannel&&) = default;
    virtual ~InputChannel() = default;

    const core::UID& get_uid() const { return base_.uid_; }
    core::TagMap& get_tags() { return base_.tags_; }

    // Whether a message was sent for this step.
    virtual bool send(core::Step step) {
        const core::messaging::SpikeData spikes = generator_(step);
        return send_data(spikes, step);
    }

protected:
    // The indexes go out exactly as given: unsorted and with repeats, which receivers count once
    // per occurrence.
    bool send_data(const core::messaging::SpikeData& spikes, core::Step step) {
        if (spikes.empty()) {
            return false;
        }
        endpoint_.send_message(core::messaging::SpikeMessage{{base_.uid_, step}, spikes});
        return true;
    }

    core::BaseData base_;
    core::MessageEndpoint endpoint_;
    DataGenerator generator_;
};

}  // namespace ryn::framework::io::input
