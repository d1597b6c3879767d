#pragma once

#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/impl/message_bus_impl.h>
#include <ryn/core/messaging/messages.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace ryn::core::messaging::impl {

// The in-process bus: collects the endpoints' outboxes and files each message into the inbox
// of every endpoint whose sender set contains its sender. It refers to endpoint queues weakly,
// so the queues die with their endpoints.
class MessageBusCPUImpl : public MessageBusImpl {
public:
    using MessageQueue = std::vector<MessageVariant>;
    // (outbox, inbox, sender set) of one endpoint
    using EndpointData = std::tuple<std::weak_ptr<MessageQueue>, std::weak_ptr<MessageQueue>,
                                    std::weak_ptr<MessageEndpoint::SenderSet>>;

    MessageBusCPUImpl();

    // Routes the most recently collected message; 1 whether or not anyone accepted it.
    std::uint64_t step() override;
    MessageEndpoint create_endpoint() override;
    // Moves every outbox, oldest endpoint first, onto the collected queue.
    void update() override;

private:
    MessageQueue messages_to_route_;
    std::list<EndpointData> endpoint_data_;
    std::mutex mutex_;
};

}  // namespace ryn::core::messaging::impl
