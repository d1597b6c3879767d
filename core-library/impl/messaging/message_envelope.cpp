/*
 * Converts spike and synaptic impact messages to and from FlatBuffers bytes. Packing writes a
 * message's table into a builder, either as the root of its own buffer (pack) or as the payload of
 * an envelope whose union tag names the message type (pack_to_envelope). Extraction reverses this.
 * The bytes are aligned if needed, then verified. The union tag picks a table, which is checked
 * for its required fields. Only then is it unpacked into the library's message types, which own
 * copies of all the data.
 */
#include <flatbuffers/flatbuffers.h>
#include <fmt/format.h>
#include <message_envelope_generated.h>
#include <ryn/core/messaging/message_envelope.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "envelope_marshal.h"

namespace ryn::core::messaging {

namespace {

using OutputTypeValue = std::underlying_type_t<ryn::synapse_traits::OutputType>;

// The largest alignment of the envelope's structs and scalars.
constexpr std::size_t envelope_alignment =
    std::max(alignof(marshal::MessageHeader), alignof(marshal::SynapticImpact));

// The UID is built with the flag false and its tag then overwritten with the marshaled bytes, the
// 16 that get_marshaled_uid writes.
UID unmarshal_uid(const marshal::UID& uid) {
    UID result(false);
    std::copy(uid.data()->begin(), uid.data()->end(), result.tag.begin());
    return result;
}

ryn::synapse_traits::OutputType unmarshal_output_type(
    ryn::synapse_traits::marshal::OutputType type) {
    // The two enums share numeric values, since packing casts one to the other through
    // std::int8_t. A value outside the generated range throws std::logic_error, even from a buffer
    // that passed the verifier.
    if (type < ryn::synapse_traits::marshal::OutputType_MIN ||
        type > ryn::synapse_traits::marshal::OutputType_MAX) {
        throw std::logic_error(
            fmt::format("Synapse output type {} out of range {}..{}.", static_cast<int>(type),
                        static_cast<int>(ryn::synapse_traits::marshal::OutputType_MIN),
                        static_cast<int>(ryn::synapse_traits::marshal::OutputType_MAX)));
    }
    return static_cast<ryn::synapse_traits::OutputType>(type);
}

// Copies the finished bytes out, so that the result outlives the builder and its memory.
std::vector<std::uint8_t> finished_bytes(const flatbuffers::FlatBufferBuilder& builder) {
    const std::uint8_t* data = builder.GetBufferPointer();
    return std::vector<std::uint8_t>(data, data + builder.GetSize());
}

// Logs and throws with the same text; used for null, oversized, unverifiable or incomplete
// envelopes.
[[noreturn]] void throw_invalid_envelope(std::size_t size) {
    SPDLOG_ERROR("Invalid message envelope of {} bytes.", size);
    throw std::logic_error(fmt::format("Invalid message envelope of {} bytes.", size));
}

// Buffers from a conforming encoder may leave out any field, but a message without its header
// or its population UIDs has no meaning.
bool is_complete(const marshal::SpikeMessage* message) {
    return message != nullptr && message->header() != nullptr;
}

bool is_complete(const marshal::SynapticImpactMessage* message) {
    return message != nullptr && message->header() != nullptr &&
           message->presynaptic_population_uid() != nullptr &&
           message->postsynaptic_population_uid() != nullptr;
}

}  // namespace

marshal::UID get_marshaled_uid(const UID& uid) {
    return marshal::UID(flatbuffers::span<const std::uint8_t, 16>(uid.tag.data));
}

// The header struct is stored inline in the table and the index vector is copied into the builder.
// The raw offset is returned so that pack can type it as a SpikeMessage root and pack_to_envelope
// as the envelope's union payload.
std::uint32_t pack_internal(flatbuffers::FlatBufferBuilder& builder, const SpikeMessage& message) {
    SPDLOG_TRACE("Packing spike message...");
    const marshal::MessageHeader header(get_marshaled_uid(message.header_.sender_uid_),
                                        message.header_.send_time_);
    return marshal::CreateSpikeMessageDirect(builder, &header, &message.neuron_indexes_).o;
}

std::uint32_t pack_internal(flatbuffers::FlatBufferBuilder& builder,
                            const SynapticImpactMessage& message) {
    SPDLOG_TRACE("Packing synaptic impact message...");
    const marshal::MessageHeader header(get_marshaled_uid(message.header_.sender_uid_),
                                        message.header_.send_time_);
    // Impacts become marshaled structs first because the Direct helper takes a vector of them; the
    // output type is narrowed through std::int8_t, which unmarshal_output_type undoes.
    std::vector<marshal::SynapticImpact> impacts;
    impacts.reserve(message.impacts_.size());
    for (const auto& impact : message.impacts_) {
        impacts.emplace_back(impact.connection_index_, impact.impact_value_,
                             static_cast<ryn::synapse_traits::marshal::OutputType>(
                                 static_cast<std::int8_t>(impact.synapse_type_)),
                             impact.presynaptic_neuron_index_, impact.postsynaptic_neuron_index_);
    }
    const marshal::UID presynaptic = get_marshaled_uid(message.presynaptic_population_uid_);
    const marshal::UID postsynaptic = get_marshaled_uid(message.postsynaptic_population_uid_);
    return marshal::CreateSynapticImpactMessageDirect(builder, &header, &presynaptic, &postsynaptic,
                                                      message.is_forcing_, &impacts)
        .o;
}

// A fresh builder per call; the message table is finished as the buffer's root and the bytes
// copied out.
std::vector<std::uint8_t> pack(const SpikeMessage& message) {
    flatbuffers::FlatBufferBuilder builder(envelope_initial_size);
    marshal::FinishSpikeMessageBuffer(
        builder, flatbuffers::Offset<marshal::SpikeMessage>(pack_internal(builder, message)));
    return finished_bytes(builder);
}

std::vector<std::uint8_t> pack(const SynapticImpactMessage& message) {
    flatbuffers::FlatBufferBuilder builder(envelope_initial_size);
    marshal::FinishSynapticImpactMessageBuffer(
        builder,
        flatbuffers::Offset<marshal::SynapticImpactMessage>(pack_internal(builder, message)));
    return finished_bytes(builder);
}

// Expects a table that is_complete accepted, since the header is dereferenced without a check. A
// missing index vector leaves the list empty.
SpikeMessage unpack(const marshal::SpikeMessage* message) {
    SPDLOG_TRACE("Unpacking spike message FlatBuffers class...");
    assert(message != nullptr);
    SpikeMessage result{
        {unmarshal_uid(message->header()->sender_uid()), message->header()->send_time()}, {}};
    if (const auto* indexes = message->neuron_indexes()) {
        result.neuron_indexes_.assign(indexes->begin(), indexes->end());
    }
    return result;
}

SynapticImpactMessage unpack(const marshal::SynapticImpactMessage* message) {
    SPDLOG_TRACE("Unpacking synaptic impact message FlatBuffers class...");
    assert(message != nullptr);
    std::vector<SynapticImpact> impacts;
    if (const auto* marshaled = message->impacts()) {
        impacts.reserve(marshaled->size());
        // The verifier checks the alignment of the vector's length only, so the structs may lie
        // at any 4-byte boundary: each is copied out before its fields are read.
        const std::uint8_t* bytes = marshaled->Data();
        // Element i starts i * sizeof(SynapticImpact) bytes after the data, since the structs lie
        // back to back in the vector.
        for (flatbuffers::uoffset_t i = 0; i < marshaled->size(); ++i) {
            marshal::SynapticImpact impact;
            std::memcpy(static_cast<void*>(&impact), bytes + i * sizeof(impact), sizeof(impact));
            // An impact whose output type is out of range throws here, and the whole message is
            // lost.
            impacts.push_back({impact.connection_index(), impact.impact_value(),
                               unmarshal_output_type(impact.output_type()),
                               impact.presynaptic_neuron_index(),
                               impact.postsynaptic_neuron_index()});
        }
    }
    // Both population UIDs are dereferenced unchecked, which is why is_complete requires them.
    return SynapticImpactMessage{
        {unmarshal_uid(message->header()->sender_uid()), message->header()->send_time()},
        unmarshal_uid(*message->presynaptic_population_uid()),
        unmarshal_uid(*message->postsynaptic_population_uid()),
        message->is_forcing(),
        std::move(impacts)};
}

std::vector<std::uint8_t> pack_to_envelope(const MessageVariant& message) {
    flatbuffers::FlatBufferBuilder builder(envelope_initial_size);
    SPDLOG_TRACE("Message index = {}.", message.index());
    // FlatBuffers unions keep 0 for no value, so variant index n is tagged n + 1. The variant's
    // alternatives and the union's members must stay in the same order, because
    // extract_from_envelope maps the tags back to indexes 0 and 1.
    const auto tag = static_cast<marshal::Message>(message.index() + 1);
    SPDLOG_TRACE("Creating envelope for the message type {}...", static_cast<unsigned>(tag));
    // The chosen alternative's table is written into the same builder before the envelope, whose
    // union field takes it as an untyped offset.
    const std::uint32_t offset = std::visit(
        [&builder](const auto& alternative) { return pack_internal(builder, alternative); },
        message);
    marshal::FinishMessageEnvelopeBuffer(
        builder, marshal::CreateMessageEnvelope(builder, tag, flatbuffers::Offset<void>(offset)));
    return finished_bytes(builder);
}

MessageVariant extract_from_envelope(const std::uint8_t* data, std::size_t size) {
    // Null or empty data has nothing to verify, and a size at or above FlatBuffers' limit cannot
    // be a valid buffer.
    if (data == nullptr || size == 0 || size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        throw_invalid_envelope(size);
    }
    // FlatBuffers reads scalars and structs in place and checks alignment only relative to the
    // buffer's start, while a ZeroMQ frame may start anywhere: such a buffer is read from an
    // aligned copy.
    if (reinterpret_cast<std::uintptr_t>(data) % envelope_alignment != 0) {
        // The size is rounded up to whole 64-bit words: 13 bytes take (13 + 7) / 8 = 2 words, and
        // the three bytes past the data stay zero. The copy lives until the recursive call
        // returns, and the unpacked message holds its own copies of what it read.
        std::vector<std::uint64_t> aligned((size + sizeof(std::uint64_t) - 1) /
                                           sizeof(std::uint64_t));
        std::memcpy(aligned.data(), data, size);
        return extract_from_envelope(reinterpret_cast<const std::uint8_t*>(aligned.data()), size);
    }
    // Verification checks offsets, bounds and table layout before any field is read, so the
    // accessors below stay inside the buffer.
    flatbuffers::Verifier verifier(data, size);
    if (!marshal::VerifyMessageEnvelopeBuffer(verifier)) {
        throw_invalid_envelope(size);
    }
    const auto* envelope = marshal::GetMessageEnvelope(data);
    switch (envelope->message_type()) {
        case marshal::Message_SpikeMessage: {
            SPDLOG_TRACE("Unpacking spike message from the envelope...");
            const auto* message = envelope->message_as_SpikeMessage();
            // Needed after verification because unpack dereferences the header without testing it.
            if (!is_complete(message)) {
                throw_invalid_envelope(size);
            }
            return MessageVariant(std::in_place_index<0>, unpack(message));
        }
        case marshal::Message_SynapticImpactMessage: {
            SPDLOG_TRACE("Unpacking synaptic impact message from the envelope...");
            const auto* message = envelope->message_as_SynapticImpactMessage();
            if (!is_complete(message)) {
                throw_invalid_envelope(size);
            }
            return MessageVariant(std::in_place_index<1>, unpack(message));
        }
        // A tag of none, or one this switch does not know, throws std::logic_error without the
        // envelope's size.
        default:
            SPDLOG_ERROR("Unknown message type {}.",
                         static_cast<unsigned>(envelope->message_type()));
            throw std::logic_error("Unknown message type.");
    }
}

// An empty vector has size 0 and is rejected like null data.
MessageVariant extract_from_envelope(const std::vector<std::uint8_t>& envelope) {
    return extract_from_envelope(envelope.data(), envelope.size());
}

}  // namespace ryn::core::messaging
