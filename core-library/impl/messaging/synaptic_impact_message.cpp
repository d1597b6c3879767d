/*
 * Compares, prints and parses synaptic impacts and the messages that carry them. A message is
 * written as header, postsynaptic UID, presynaptic UID, forcing flag as 1 or 0, impact count and
 * then the impacts. It is parsed in that same order, so the two operators must change together.
 * Parsing an impact fails the stream on a synapse type outside the enum's range.
 */
#include <ryn/core/messaging/synaptic_impact_message.h>

#include <type_traits>

#include "read_counted.h"

namespace ryn::core::messaging {

namespace {

using OutputTypeValue = std::underlying_type_t<ryn::synapse_traits::OutputType>;

// Every underlying value from EXCITATORY through BLOCKING counts as a valid synapse type.
constexpr OutputTypeValue min_output_type =
    static_cast<OutputTypeValue>(ryn::synapse_traits::OutputType::EXCITATORY);
constexpr OutputTypeValue max_output_type =
    static_cast<OutputTypeValue>(ryn::synapse_traits::OutputType::BLOCKING);

}  // namespace

// Equality compares the connection index, both neuron indexes and the impact value.
bool SynapticImpact::operator==(const SynapticImpact& other) const {
    return connection_index_ == other.connection_index_ &&
           presynaptic_neuron_index_ == other.presynaptic_neuron_index_ &&
           postsynaptic_neuron_index_ == other.postsynaptic_neuron_index_ &&
           impact_value_ == other.impact_value_;
}

bool operator==(const SynapticImpactMessage& first, const SynapticImpactMessage& second) {
    return first.header_.send_time_ == second.header_.send_time_ &&
           first.header_.sender_uid_ == second.header_.sender_uid_ &&
           first.presynaptic_population_uid_ == second.presynaptic_population_uid_ &&
           first.postsynaptic_population_uid_ == second.postsynaptic_population_uid_ &&
           first.is_forcing_ == second.is_forcing_ && first.impacts_ == second.impacts_;
}

// The synapse type is written as its underlying integer so that operator>> can read it back and
// range-check it.
std::ostream& operator<<(std::ostream& stream, const SynapticImpact& impact) {
    return stream << impact.connection_index_ << ' ' << impact.impact_value_ << ' '
                  << static_cast<OutputTypeValue>(impact.synapse_type_) << ' '
                  << impact.presynaptic_neuron_index_ << ' ' << impact.postsynaptic_neuron_index_;
}

std::ostream& operator<<(std::ostream& stream, const SynapticImpactMessage& message) {
    stream << message.header_ << ' ' << message.postsynaptic_population_uid_ << ' '
           << message.presynaptic_population_uid_ << ' ' << (message.is_forcing_ ? 1 : 0) << ' '
           << message.impacts_.size();
    for (const auto& impact : message.impacts_) {
        stream << ' ' << impact;
    }
    return stream;
}

std::istream& operator>>(std::istream& stream, SynapticImpact& impact) {
    stream >> impact.connection_index_ >> impact.impact_value_;
    OutputTypeValue output_type = 0;
    // A failed read of the type stops here and leaves synapse_type_ unchanged.
    if (!(stream >> output_type)) {
        return stream;
    }
    // Setting failbit makes read_counted stop, and the caller sees a failed stream, as it would
    // for unparsable text.
    if (output_type < min_output_type || output_type > max_output_type) {
        stream.setstate(std::ios_base::failbit);
        return stream;
    }
    impact.synapse_type_ = static_cast<ryn::synapse_traits::OutputType>(output_type);
    return stream >> impact.presynaptic_neuron_index_ >> impact.postsynaptic_neuron_index_;
}

std::istream& operator>>(std::istream& stream, SynapticImpactMessage& message) {
    stream >> message.header_ >> message.postsynaptic_population_uid_ >>
        message.presynaptic_population_uid_;
    // Read as a number, so any nonzero value means forcing.
    std::int32_t is_forcing = 0;
    if (!(stream >> is_forcing)) {
        return stream;
    }
    message.is_forcing_ = is_forcing != 0;
    return read_counted(stream, message.impacts_,
                        [](std::istream& in, SynapticImpact& impact) -> bool {
                            return static_cast<bool>(in >> impact);
                        });
}

}  // namespace ryn::core::messaging
