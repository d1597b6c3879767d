/*
 * Keeps one chip port's queued input targets and, for each port line, the output offsets already
 * handed out. map_input_packets turns the queued input targets into packets keyed by input id and
 * then drops them. unique_map_output_spike and unique_map_output_ns claim a free offset on the
 * target's line and rewrite the target's dy and its axon or neuron with it. Only North and South
 * ports can claim offsets.
 */
#include <stdexcept>
#include <string>

#include <snn/mapping_port.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// A packet carries its port line in 4 bits.
constexpr int64_t kMaxPortLines = 16;

// Lines run from first to last inclusive, so first 2 and last 9 give 8 lines. A reversed span or
// one above 15 throws.
std::size_t port_lines(const velk::nnhw::Port& port) {
    const int64_t span = int64_t{port.last} - port.first;
    if (span < 0 || span >= kMaxPortLines) {
        throw core_grid_configuration_error(
            "Not supported line length: " + std::to_string(span) + ", max line length: " + "15", 0);
    }
    return static_cast<std::size_t>(span + 1);
}

}  // namespace

MappingPort::MappingPort(std::size_t index, const velk::nnhw::Port& port)
    : port_(port), index_(index), used_pairs_(port_lines(port)) {}

void MappingPort::add_input_target(std::unique_ptr<IsInterPortAddressable> target) {
    input_targets_.push_back(std::move(target));
}

void MappingPort::map_input_packets(std::map<std::size_t, velk::ScenarioPacket>& spikes,
                                    std::map<std::size_t, velk::ScenarioPacket>& states) {
    for (const auto& target : input_targets_) {
        // Targets of any other type are skipped, yet the clear below still drops them.
        if (const auto* spike = dynamic_cast<const InputSpikeTarget*>(target.get())) {
            spikes[spike->input_id] = spike->to_scenario_packet(index_);
        } else if (const auto* state = dynamic_cast<const InputNeuronStateTarget*>(target.get())) {
            states[state->input_id] = state->to_scenario_packet(index_);
        }
    }
    // Each queued target yields its packet once; later calls add nothing.
    input_targets_.clear();
}

std::optional<OutputHashPair> MappingPort::take_output_pair_(const IsInterPortAddressable& target,
                                                             int32_t lo, int32_t hi) {
    // target.line has to index one of the port's lines.
    if (target.line >= used_pairs_.size()) {
        throw placer_error("Port line " + std::to_string(target.line) + " out of range 0.." +
                           std::to_string(used_pairs_.size() - 1) + " of port " +
                           std::to_string(index_) + ".");
    }
    // The search starts where the packet's final dy is the farthest the field can point (lo for
    // a north port, hi for a south port) and moves towards a remaining offset of 0.
    int64_t start = 0;
    // For North with dy = lo + 3, start is -3 and distance is 3. If the line hands back distance
    // 3, the offset is -3 and the final dy is lo. A dy below lo makes start positive, and no pair
    // is found.
    int64_t direction = 0;
    switch (port_.side) {
        case velk::PortSide::North:
            start = int64_t{lo} - target.dy;
            direction = -1;
            if (start > 0) return std::nullopt;
            break;
        case velk::PortSide::South:
            start = int64_t{hi} - target.dy;
            direction = 1;
            if (start < 0) return std::nullopt;
            break;
        default:
            throw std::runtime_error("Not implemented error.");
    }
    const int64_t distance = start * direction;
    // A target this far away cannot be reached by any offset; the callers turn the empty result
    // into an error.
    if (distance > LineOutputOffsets::kMaxDistance) return std::nullopt;
    const auto pair = used_pairs_[target.line].take(static_cast<int32_t>(distance));
    if (!pair) return std::nullopt;
    // The offset carries the port's direction, so it is never positive for North and never
    // negative for South.
    return OutputHashPair{static_cast<int16_t>(pair->distance * direction), pair->index};
}

// Mutates target in place: dy moves by the claimed offset, and axon becomes the claimed index.
void MappingPort::unique_map_output_spike(OutputSpikeTarget& target) {
    const auto pair = take_output_pair_(target, kSpikeOffsetMin, kSpikeOffsetMax);
    if (!pair) throw placer_error("Unexpected error in placer algorithm. Can't map output spike.");
    target.dy += pair->offset;
    target.axon = pair->index;
}

void MappingPort::unique_map_output_ns(OutputNsTarget& target) {
    const auto pair = take_output_pair_(target, kNsDyMin, kNsDyMax);
    if (!pair) throw placer_error("Unexpected error in placer algorithm. Can't map output ns.");
    target.dy += pair->offset;
    target.neuron = pair->index;
}

void MappingPort::print_port_packets(std::ostream& out) const {
    out << "Packets inside port " << index_ << ": " << '\n';
    for (const auto& target : input_targets_) {
        out << "Packet to : "
            << "dx: " << target->dx << ", dy: " << target->dy
            << ", line: " << unsigned{target->line} << ", packet type: ";
        if (const auto* spike = dynamic_cast<const InputSpikeTarget*>(target.get())) {
            out << "spike. Sign: " << unsigned{spike->positive} << ", axon: " << spike->axon
                << ", dt: " << unsigned{spike->dt} << ", input_id: " << spike->input_id;
        } else if (const auto* state = dynamic_cast<const InputNeuronStateTarget*>(target.get())) {
            out << "ns. Neuron: " << state->neuron << ", input_id: " << state->input_id;
        }
        out << '\n';
    }
}

std::ostream& operator<<(std::ostream& out, const MappingPort& port) {
    port.print_port_packets(out);
    return out;
}

}  // namespace snn
