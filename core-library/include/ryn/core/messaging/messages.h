#pragma once

#include <ryn/core/messaging/message_header.h>
#include <ryn/core/messaging/spike_message.h>
#include <ryn/core/messaging/synaptic_impact_message.h>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>
#include <cstddef>
#include <variant>

namespace ryn::core::messaging {

// The closed list of message types; a type's position is its message-type key everywhere
// (subscriptions, endpoints, and, plus one, the envelope's union tag).
using AllMessages = boost::mp11::mp_list<SpikeMessage, SynapticImpactMessage>;

using MessageVariant = boost::mp11::mp_rename<AllMessages, std::variant>;

template <typename MessageType>
inline constexpr std::size_t message_type_index =
    boost::mp11::mp_find<AllMessages, MessageType>::value;

static_assert(message_type_index<SpikeMessage> == 0);
static_assert(message_type_index<SynapticImpactMessage> == 1);

}  // namespace ryn::core::messaging

namespace ryn::core {

// A copy of the header of whichever message the variant holds.
messaging::MessageHeader get_header(const messaging::MessageVariant& message);

}  // namespace ryn::core
