#pragma once

#include <flatbuffers/flatbuffers.h>
#include <message_header_generated.h>
#include <ryn/core/messaging/spike_message.h>
#include <ryn/core/messaging/synaptic_impact_message.h>
#include <ryn/core/uid.h>
#include <spike_message_generated.h>
#include <synaptic_impact_message_generated.h>

#include <cstdint>
#include <vector>

// Conversions between the message types and their FlatBuffers tables, used by the envelope.
namespace ryn::core::messaging {

// Room for a typical message, so that most builders never grow.
inline constexpr std::size_t envelope_initial_size = 1024;

marshal::UID get_marshaled_uid(const UID& uid);

// Offsets of the written tables.
std::uint32_t pack_internal(flatbuffers::FlatBufferBuilder& builder, const SpikeMessage& message);
std::uint32_t pack_internal(flatbuffers::FlatBufferBuilder& builder,
                            const SynapticImpactMessage& message);

// Finished buffers whose root is the message table itself.
std::vector<std::uint8_t> pack(const SpikeMessage& message);
std::vector<std::uint8_t> pack(const SynapticImpactMessage& message);

// The tables must be complete: header and, for impacts, both population UIDs present.
SpikeMessage unpack(const marshal::SpikeMessage* message);
SynapticImpactMessage unpack(const marshal::SynapticImpactMessage* message);

}  // namespace ryn::core::messaging
