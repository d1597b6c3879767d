#pragma once

#include <ryn/core/messaging/message_header.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace ryn::core::messaging {

// Indexes of the neurons that fired, within the sender.
using SpikeData = std::vector<std::uint32_t>;

struct SpikeMessage {
    MessageHeader header_;
    SpikeData neuron_indexes_;
};

bool operator==(const SpikeMessage& first, const SpikeMessage& second);

// Each index followed by a blank.
std::ostream& operator<<(std::ostream& stream, const SpikeData& indexes);
// A leading blank, the header, the number of indexes, then a blank before each index.
std::ostream& operator<<(std::ostream& stream, const SpikeMessage& message);
// A count of 0 leaves no index; a count larger than the indexes in the text fails the stream
// after the indexes that were there.
std::istream& operator>>(std::istream& stream, SpikeMessage& message);

}  // namespace ryn::core::messaging
