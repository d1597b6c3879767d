#pragma once

#include <ryn/core/messaging/message_header.h>
#include <ryn/core/uid.h>
#include <ryn/synapse-traits/output_types.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace ryn::core::messaging {

// One synapse's effect on its postsynaptic neuron; value-initialised it is all zeros.
struct SynapticImpact {
    std::uint64_t connection_index_;
    float impact_value_;
    ryn::synapse_traits::OutputType synapse_type_;
    std::uint32_t presynaptic_neuron_index_;
    std::uint32_t postsynaptic_neuron_index_;

    // The output type takes no part: impacts that differ only in it are equal.
    bool operator==(const SynapticImpact& other) const;
};

struct SynapticImpactMessage {
    MessageHeader header_;
    UID presynaptic_population_uid_;
    UID postsynaptic_population_uid_;
    bool is_forcing_ = false;
    std::vector<SynapticImpact> impacts_;
};

bool operator==(const SynapticImpactMessage& first, const SynapticImpactMessage& second);

std::ostream& operator<<(std::ostream& stream, const SynapticImpact& impact);
// The postsynaptic population comes before the presynaptic one in the text.
std::ostream& operator<<(std::ostream& stream, const SynapticImpactMessage& message);
// An output type outside 0-4 fails the stream instead of being stored.
std::istream& operator>>(std::istream& stream, SynapticImpact& impact);
// A count of 0 leaves no impact; a count larger than the impacts in the text fails the stream
// after the impacts that were there.
std::istream& operator>>(std::istream& stream, SynapticImpactMessage& message);

}  // namespace ryn::core::messaging
