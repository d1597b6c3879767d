/*
 * Turns the placer's address records into velk target words and chip-to-chip packets, and measures
 * how far a record's core offsets fall outside the range its target word can hold. Input packets
 * carry the port they enter by, and outputs are laid out naively, 512 to a row step.
 */
#include <velk/targets.h>

#include <snn/address_records.h>

namespace snn {

namespace {

// Distance of v outside lo..hi: positive above, negative below, 0 inside.
int32_t excess(int32_t v, int32_t lo, int32_t hi) {
    // Example: v = 7 in -4..3 gives 4, and v = -6 gives -2.
    if (v > hi) return v - hi;
    if (v < lo) return v - lo;
    return 0;
}

// Attempt count written into every input packet, spike and neuron state alike.
constexpr uint32_t kSpikePacketAttempts = 3;

}  // namespace

IsAddressable::~IsAddressable() = default;
IsInterPortAddressable::~IsInterPortAddressable() = default;

uint32_t SpikeTarget::to_spike_target() const {
    velk::SpikeTarget target;
    target.set_dx(dx);
    target.set_dy(dy);
    target.set_axon(axon);
    target.set_dt(dt);
    return target.Word();
}

uint16_t NeuronStateTarget::to_ns_target() const {
    velk::NeuronStateTarget target;
    target.set_dx(dx);
    target.set_dy(dy);
    target.set_neuron(neuron);
    return target.Word();
}

velk::ScenarioPacket InputSpikeTarget::to_scenario_packet(std::size_t port) const {
    velk::Chip2ChipSpike spike;
    spike.set_line(line);
    spike.set_dx(dx);
    spike.set_dy(dy);
    spike.set_axon(axon);
    spike.set_dt(dt);
    // Sign bit 0 marks a positive spike and 1 a negative one.
    spike.set_sign(positive ? 0 : 1);
    spike.set_attempts(kSpikePacketAttempts);
    velk::ScenarioPacket packet{spike};
    packet.set_port(static_cast<uint32_t>(port));
    return packet;
}

velk::ScenarioPacket InputNeuronStateTarget::to_scenario_packet(std::size_t port) const {
    // A fresh neuron-state packet with value 0 and three attempts has the top byte 0xE0.
    velk::Chip2ChipNeuronState state;
    state.set_line(line);
    state.set_dx(dx);
    state.set_dy(dy);
    state.set_neuron(neuron);
    state.set_attempts(kSpikePacketAttempts);
    velk::ScenarioPacket packet{state};
    packet.set_port(static_cast<uint32_t>(port));
    return packet;
}

// Zero on both axes means the record fits; otherwise each axis holds its signed overshoot, dy as
// the row and dx as the column. Spike offsets share one range on both axes, while neuron-state
// offsets have a range per axis.
velk::CoreAdr is_valid_packet(const IsAddressable& address) {
    if (address.is_spike) {
        return {velk::row_t(excess(address.dy, kSpikeOffsetMin, kSpikeOffsetMax)),
                velk::col_t(excess(address.dx, kSpikeOffsetMin, kSpikeOffsetMax))};
    }
    return {velk::row_t(excess(address.dy, kNsDyMin, kNsDyMax)),
            velk::col_t(excess(address.dx, kNsDxMin, kNsDxMax))};
}

void naive_mapping_spike(OutputSpikeTarget& target) {
    // Example: output_id 1030 lowers dy by 2 and takes axon 6.
    target.dy -= static_cast<int32_t>(target.output_id / 512);
    target.axon = static_cast<uint16_t>(target.output_id % 512);
}

void naive_mapping_ns(OutputNsTarget& target) {
    // Same split as for spikes: output_id 515 lowers dy by 1 and takes neuron 3.
    target.dy -= static_cast<int32_t>(target.output_id / 512);
    target.neuron = static_cast<uint16_t>(target.output_id % 512);
}

}  // namespace snn
