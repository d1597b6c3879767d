/*
 * Compares, prints and parses spike messages. The stream form is the header, the count of neuron
 * indexes and then the indexes, all space separated; parsing reads the count and indexes back
 * through read_counted.
 */
#include <ryn/core/messaging/spike_message.h>

#include "read_counted.h"

namespace ryn::core::messaging {

bool operator==(const SpikeMessage& first, const SpikeMessage& second) {
    return first.header_.send_time_ == second.header_.send_time_ &&
           first.header_.sender_uid_ == second.header_.sender_uid_ &&
           first.neuron_indexes_ == second.neuron_indexes_;
}

// Writes each index followed by a space and no count, so this output is not what operator>> reads.
std::ostream& operator<<(std::ostream& stream, const SpikeData& indexes) {
    for (const auto index : indexes) {
        stream << index << ' ';
    }
    return stream;
}

// For example, indexes {4, 7} give a leading space, the header, then " 2 4 7".
std::ostream& operator<<(std::ostream& stream, const SpikeMessage& message) {
    stream << ' ' << message.header_ << ' ' << message.neuron_indexes_.size();
    for (const auto index : message.neuron_indexes_) {
        stream << ' ' << index;
    }
    return stream;
}

std::istream& operator>>(std::istream& stream, SpikeMessage& message) {
    stream >> message.header_;
    return read_counted(stream, message.neuron_indexes_,
                        [](std::istream& in, std::uint32_t& index) -> bool {
                            return static_cast<bool>(in >> index);
                        });
}

}  // namespace ryn::core::messaging
