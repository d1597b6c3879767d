#pragma once

#include <ryn/core/uid.h>

#include <cstddef>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ryn::core {

// One receiver's standing request for messages of one type from a set of senders, with the
// messages filed for it so far. The endpoint tests the sender before filing; a subscription
// appends whatever it is given.
template <typename MessageT>
class Subscription {
public:
    using MessageType = MessageT;
    using MessageContainerType = std::vector<MessageType>;
    using UidSet = std::unordered_set<UID, uid_hash>;

    Subscription(const UID& receiver, const std::vector<UID>& senders) : receiver_(receiver) {
        add_senders(senders);
    }

    const UidSet& get_senders() const { return senders_; }
    UID get_receiver_uid() const { return receiver_; }

    std::size_t remove_sender(const UID& sender) { return senders_.erase(sender); }
    std::size_t add_sender(const UID& sender) { return senders_.insert(sender).second ? 1 : 0; }
    std::size_t add_senders(const std::vector<UID>& senders) {
        const auto size_before = senders_.size();
        senders_.insert(senders.begin(), senders.end());
        return senders_.size() - size_before;
    }
    bool has_sender(const UID& sender) const { return senders_.contains(sender); }

    void add_message(const MessageType& message) { messages_.push_back(message); }
    void add_message(MessageType&& message) { messages_.push_back(std::move(message)); }
    MessageContainerType& get_messages() { return messages_; }
    const MessageContainerType& get_messages() const { return messages_; }
    void clear_messages() { messages_.clear(); }

private:
    const UID receiver_;
    UidSet senders_;
    MessageContainerType messages_;
};

}  // namespace ryn::core
