#pragma once

#include <ryn/core/core.h>
#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/messages.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace ryn::framework::monitoring {

template <class Message>
using MessageProcessor = std::function<void(const std::vector<Message>&)>;

// Hands the messages of type Message that its own endpoint receives to a processor.
template <class Message>
class MessageObserver {
public:
    MessageObserver(core::MessageEndpoint&& endpoint, MessageProcessor<Message>&& processor,
                    core::UID uid)
        : endpoint_(std::move(endpoint)),
          process_messages_(std::move(processor)),
          base_data_{uid, {}} {}
    MessageObserver(MessageObserver&&) = default;
    MessageObserver& operator=(const MessageObserver&) = delete;

    // Subscribes the observer, as receiver, to messages of type Message from the entities.
    void subscribe(const std::vector<core::UID>& entities) {
        endpoint_.template subscribe<Message>(base_data_.uid_, entities);
    }

    // Passes the messages received since the last update to the processor; a processor is not
    // called for an update without messages. The processor is called through a copy and the
    // observer is not touched after it, so that a processor may add observers to the executor
    // that holds this one (which can move it).
    void update() {
        endpoint_.receive_all_messages(std::chrono::milliseconds{0});
        const std::vector<Message> messages =
            endpoint_.template unload_messages<Message>(base_data_.uid_);
        if (!messages.empty()) {
            const MessageProcessor<Message> process_messages = process_messages_;
            process_messages(messages);
        }
    }

    core::UID get_uid() const { return base_data_.uid_; }

private:
    core::MessageEndpoint endpoint_;
    MessageProcessor<Message> process_messages_;
    core::BaseData base_data_;
};

}  // namespace ryn::framework::monitoring
