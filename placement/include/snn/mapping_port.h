#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <velk/nnhw/port.h>
#include <velk/packets.h>

#include <snn/address_records.h>
#include <snn/line_output_offsets.h>

namespace snn {

// The mapper's record of one grid port: the input packets that enter through it, and the
// remaining offsets and indexes handed out to the outputs that leave through it, unique per line
// so that the host can tell every output packet apart.
class MappingPort {
public:
    MappingPort(std::size_t index, const velk::nnhw::Port& port);

    const velk::nnhw::Port& port() const { return port_; }
    std::size_t index() const { return index_; }

    // Registers an input record (an InputSpikeTarget or an InputNeuronStateTarget).
    void add_input_target(std::unique_ptr<IsInterPortAddressable> target);

    // Moves the input records out as packets keyed by input id; a later record replaces an
    // earlier one of the same id.
    void map_input_packets(std::map<std::size_t, velk::ScenarioPacket>& spikes,
                           std::map<std::size_t, velk::ScenarioPacket>& states);

    // Pick the output's remaining offset and its axon (neuron) so that the pair is new on its
    // line. On entry the target holds the route from its core to its port line.
    void unique_map_output_spike(OutputSpikeTarget& target);
    void unique_map_output_ns(OutputNsTarget& target);

    void print_port_packets(std::ostream& out) const;

private:
    // The remaining offset y and the index for an output of the given route; nullopt when the
    // line has no free pair left within the field's range.
    std::optional<OutputHashPair> take_output_pair_(const IsInterPortAddressable& target,
                                                    int32_t lo, int32_t hi);

    velk::nnhw::Port port_;
    std::size_t index_;
    std::list<std::unique_ptr<IsInterPortAddressable>> input_targets_;
    std::vector<LineOutputOffsets> used_pairs_;  // one per line
};

std::ostream& operator<<(std::ostream& out, const MappingPort& port);

}  // namespace snn
