/*
 * Holds one core's configuration record together with the routes still waiting to be written into
 * it. The set_ and map_ calls check neuron and axon positions and set flags in the record at once.
 * They park spike, resend and neuron-state targets in per-index maps, which translate_all_targets
 * later encodes into the record before emptying them. generate_output_packet_map then reads the
 * encoded routes back to build port-relative chip-to-chip packets for the outputs that
 * map_neuron_output listed. set_side_ keeps the side bits and the header side flags in step.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <velk/core_configuration.h>

#include <snn/mapping_core.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// Flags, sides and link types of the core's short record: active, alive and used, all four sides
// open, every link type 1.
constexpr uint32_t kCoreBits = 0x000888FF;
constexpr uint32_t kHeaderType = 3;
constexpr uint32_t kAttemptTimeout = 42000;
// Synapse type 3 selects operation code 3, which the mapper never sets: no effect.
constexpr uint32_t kUnusedSynapseType = 3;
// There are at most three weight groups per neuron, and group g uses synapse type g, so types
// 0..2.
constexpr std::size_t kSynapseGroups = 3;
// This value fills the attempts field of every output packet built here.
constexpr uint32_t kPacketAttempts = 3;

// Valid positions run from 0 to kPositions - 1. The what text names the value in the message.
void check_position(const char* what, std::size_t value) {
    if (value >= MappingCore::kPositions) {
        throw placer_error(std::string(what) + " " + std::to_string(value) + " out of range 0.." +
                           std::to_string(MappingCore::kPositions - 1) + ".");
    }
}

void check_neuron(std::size_t neuron) {
    check_position("Neuron position", neuron);
}
void check_axon(std::size_t axon) {
    check_position("Axon position", axon);
}

velk::nnhw::ZorbyCore default_record() {
    velk::nnhw::ZorbyCore core;
    core.bits = kCoreBits;
    core.hdr.set_type(kHeaderType);
    core.hdr.set_attempt_timeout(kAttemptTimeout);
    core.hdr.set_core_on(true);
    core.hdr.set_north_enable(true);
    core.hdr.set_south_enable(true);
    core.hdr.set_west_enable(true);
    core.hdr.set_east_enable(true);
    // Every axon resends to itself, which the chip reads as "not sent on".
    for (std::size_t axon = 0; axon < MappingCore::kPositions; ++axon) {
        core.ccfg.axon_resend[axon].set_axon(static_cast<uint32_t>(axon));
    }
    // Every neuron starts with all axons on the unused synapse type, so no synapse is active until
    // set_neuron_synapses assigns a group.
    velk::NeuronConfiguration neuron;
    for (std::size_t axon = 0; axon < MappingCore::kPositions; ++axon) {
        neuron.set_synapse_type(axon, kUnusedSynapseType);
    }
    core.ncfg.fill(neuron);
    return core;
}

}  // namespace

MappingCore::MappingCore(std::size_t id) : id_(id) {
    // Every core starts from the same record, built once.
    static const velk::nnhw::ZorbyCore prototype = default_record();
    core_ = std::make_unique<velk::nnhw::ZorbyCore>(prototype);
}

// When the record is gone this throws with the core id instead of dereferencing null; the const
// overload below does the same.
velk::nnhw::ZorbyCore& MappingCore::record_() {
    if (!core_) throw placer_error("Core " + std::to_string(id_) + " has no configuration record.");
    return *core_;
}

const velk::nnhw::ZorbyCore& MappingCore::record_() const {
    if (!core_) throw placer_error("Core " + std::to_string(id_) + " has no configuration record.");
    return *core_;
}

// Only the five listed flags are written. The target's other flags, such as the spike enables,
// keep their values.
void MappingCore::set_predefine_neuron_flags(uint16_t neuron, const PredefineNeuronFlags& flags) {
    check_neuron(neuron);
    auto& target_flags = record_().ccfg.targets[neuron].flags;
    target_flags.set_is_diff(flags.is_diff);
    target_flags.set_is_reset(flags.is_reset);
    target_flags.set_leak_rev(flags.leak_rev);
    target_flags.set_saturate(flags.saturate);
    target_flags.set_do_not_save(flags.do_not_save);
}

void MappingCore::set_predefine_neuron_params(uint16_t neuron,
                                              const PredefineNeuronParams& params) {
    check_neuron(neuron);
    auto& config = record_().ncfg[neuron];
    config.set_leak(params.leak);
    config.set_ath(params.ath);
    config.set_bth(params.bth);
    config.set_reset_value(params.reset_value);
}

// rows maps crossbar rows onto axons through shift = rows.second - rows.first. With rows {10, 2},
// crossbar row 12 becomes axon 4.
void MappingCore::set_neuron_synapses(
    uint16_t neuron, const std::unordered_map<short, std::set<std::size_t>>& weights,
    const std::pair<std::size_t, std::size_t>& rows) {
    check_neuron(neuron);
    auto& config = record_().ncfg[neuron];
    const int64_t shift = static_cast<int64_t>(rows.second) - static_cast<int64_t>(rows.first);
    // Every axon is checked before anything is written, so a bad row never reaches the record.
    for (const auto& [weight, crossbar_rows] : weights) {
        for (const std::size_t row : crossbar_rows) {
            const int64_t axon = static_cast<int64_t>(row) + shift;
            if (axon < 0 || axon >= static_cast<int64_t>(kPositions)) {
                throw placer_error("Synapse axon index " + std::to_string(axon) +
                                   " out of range 0.." + std::to_string(kPositions - 1) + ".");
            }
        }
    }
    // Weights that share a magnitude share one argument slot. For map order +2, -2, +5: +2 takes
    // slot 0 and code 1, -2 reuses slot 0 with code 5, and +5 takes slot 1 with code 2.
    std::vector<uint8_t> magnitudes;  // argument slot -> magnitude
    std::size_t group = 0;
    // Groups follow the unordered_map's iteration order, which is unspecified, so which weight
    // gets which group can vary between runs. Each row of a weight is marked with that weight's
    // group as its synapse type.
    for (const auto& [weight, crossbar_rows] : weights) {
        // A fourth weight throws here, after the first three groups have already been written.
        if (group == kSynapseGroups) {
            throw placer_error(
                "Unexpected logic error in placer. Place more than three weights to core.");
        }
        const auto magnitude = static_cast<uint8_t>(std::abs(weight));
        std::size_t slot = 0;
        while (slot < magnitudes.size() && magnitudes[slot] != magnitude) ++slot;
        if (slot == magnitudes.size()) magnitudes.push_back(magnitude);
        config.set_arg(slot, magnitude);
        // Codes 1..4 add argument code - 1, codes 5..8 subtract argument code - 5.
        config.set_ps_cop(group, static_cast<uint32_t>(weight >= 0 ? slot + 1 : slot + 5));
        for (const std::size_t row : crossbar_rows) {
            config.set_synapse_type(static_cast<std::size_t>(static_cast<int64_t>(row) + shift),
                                    static_cast<uint32_t>(group));
        }
        ++group;
    }
}

void MappingCore::set_ns_target_flag(uint16_t neuron) {
    check_neuron(neuron);
    record_().ccfg.targets[neuron].flags.set_ns_target(true);
}

// This only validates and parks the route; the record's axon_resend entry changes in
// translate_all_targets. A later call for the same axon replaces the earlier route.
void MappingCore::map_axon_resend(uint16_t axon, const velk::CoreAdr& rel, uint16_t target_axon,
                                  uint8_t dt) {
    check_axon(axon);
    check_axon(target_axon);
    const SpikeTarget target(rel.col, rel.row, target_axon, dt);
    if (!fits_packet_fields(target)) {
        throw placer_error("Unexpected error in placer algorithm. Can't map axon resend.");
    }
    axon_resends_[axon] = target;
}

void MappingCore::map_ath_spike_target(uint16_t neuron, const velk::CoreAdr& rel, uint16_t axon,
                                       uint8_t dt) {
    check_neuron(neuron);
    check_axon(axon);
    // The enable flag is set in the record right away, but the target word is written only at
    // translate time.
    const SpikeTarget target(rel.col, rel.row, axon, dt);
    if (!fits_packet_fields(target)) throw placer_error("");
    auto& flags = record_().ccfg.targets[neuron].flags;
    ath_targets_[neuron] = target;
    flags.set_ath_spike_enable(true);
}

void MappingCore::map_bth_spike_target(uint16_t neuron, const velk::CoreAdr& rel, uint16_t axon,
                                       uint8_t dt) {
    check_neuron(neuron);
    check_axon(axon);
    const SpikeTarget target(rel.col, rel.row, axon, dt);
    if (!fits_packet_fields(target)) throw placer_error("Find non valid packet");
    auto& flags = record_().ccfg.targets[neuron].flags;
    bth_targets_[neuron] = target;
    flags.set_bth_spike_enable(true);
}

void MappingCore::map_ns_target(uint16_t neuron, const velk::CoreAdr& rel, uint16_t target_neuron) {
    check_neuron(neuron);
    check_neuron(target_neuron);
    const NeuronStateTarget target(rel.col, rel.row, target_neuron);
    // The returned address must be zero in both row and col; anything else is rejected, and both
    // values go into the message.
    const velk::CoreAdr excess = is_valid_packet(target);
    if (excess.row != 0 || excess.col != 0) {
        throw placer_error(
            "Unexpected error in placer algorithm. Can't map intercore ns. Find non valid ns "
            "packet. dx: " +
            std::to_string(excess.col) + ", dy: " + std::to_string(excess.row));
    }
    auto& flags = record_().ccfg.targets[neuron].flags;
    ns_targets_[neuron] = target;
    flags.set_ns_source(true);
}

// Dispatches on the target's dynamic type. A spike output parks its route in the ath, bth or
// resend map chosen by source, and a state output parks it in the ns map. Each call also records
// the output id, so generate_output_packet_map can later emit a packet for it.
void MappingCore::map_neuron_output(uint16_t index, const IsInterPortAddressable& target) {
    auto& core = record_();
    if (const auto* spike = dynamic_cast<const OutputSpikeTarget*>(&target)) {
        // A resend index is an axon and the other sources index neurons; both kinds share the same
        // range.
        check_position(spike->source == source_type::resend ? "Axon position" : "Neuron position",
                       index);
        output_targets_.push_back({spike->source, index, spike->output_id});
        // Output spikes always carry dt 0.
        const SpikeTarget route(spike->dx, spike->dy, spike->axon, 0);
        switch (spike->source) {
            case source_type::pos_spike:
                ath_targets_[index] = route;
                core.ccfg.targets[index].flags.set_ath_spike_enable(true);
                break;
            case source_type::neg_spike:
                bth_targets_[index] = route;
                core.ccfg.targets[index].flags.set_bth_spike_enable(true);
                break;
            case source_type::resend:
                axon_resends_[index] = route;
                break;
            default:
                throw placer_error("Unexpected mapping error. Find wrong source type.");
        }
    } else if (const auto* state = dynamic_cast<const OutputNsTarget*>(&target)) {
        check_neuron(index);
        output_targets_.push_back({source_type::ns, index, state->output_id});
        core.ccfg.targets[index].flags.set_ns_source(true);
        ns_targets_[index] = NeuronStateTarget(state->dx, state->dy, state->neuron);
    } else {
        throw placer_error("Unexpected mapping error. Find wrong source type.");
    }
}

velk::NeuronCfgFlags MappingCore::get_neuron_flags(uint16_t neuron) const {
    check_neuron(neuron);
    return record_().ccfg.targets[neuron].flags;
}

// Only routes that are still pending are found. Once translate_all_targets has emptied the maps,
// this getter and the two below throw.
SpikeTarget MappingCore::get_ath_target(uint16_t neuron) const {
    const auto found = ath_targets_.find(neuron);
    if (found == ath_targets_.end()) {
        throw placer_error("Unexpected mapping error. Access empty ath target.");
    }
    return found->second;
}

SpikeTarget MappingCore::get_bth_target(uint16_t neuron) const {
    const auto found = bth_targets_.find(neuron);
    if (found == bth_targets_.end()) throw placer_error("Unexpected mapping error");
    return found->second;
}

NeuronStateTarget MappingCore::get_ns_target(uint16_t neuron) const {
    const auto found = ns_targets_.find(neuron);
    if (found == ns_targets_.end()) throw std::runtime_error("Accses empty nth_target");
    return found->second;
}

// found is written only on a miss, so callers must set it to true beforehand. A miss returns a
// default SpikeTarget.
SpikeTarget MappingCore::next_axon_resend(uint16_t axon, bool& found) const {
    const auto resend = axon_resends_.find(axon);
    if (resend == axon_resends_.end()) {
        found = false;
        return SpikeTarget();
    }
    return resend->second;
}

// Reads ns_targets_, the same map that get_ns_target uses, and follows the same rule for found.
NeuronStateTarget MappingCore::next_ns_resend(uint16_t neuron, bool& found) const {
    const auto resend = ns_targets_.find(neuron);
    if (resend == ns_targets_.end()) {
        found = false;
        return NeuronStateTarget();
    }
    return resend->second;
}

// Encodes each pending route into its hardware word in the record, then clears the maps, so
// calling it again changes nothing.
void MappingCore::translate_all_targets() {
    auto& ccfg = record_().ccfg;
    for (const auto& [neuron, target] : ath_targets_) {
        ccfg.targets[neuron].ath_spike_target =
            velk::SpikeTarget::FromWord(target.to_spike_target());
    }
    for (const auto& [neuron, target] : bth_targets_) {
        ccfg.targets[neuron].bth_spike_target =
            velk::SpikeTarget::FromWord(target.to_spike_target());
    }
    for (const auto& [axon, target] : axon_resends_) {
        ccfg.axon_resend[axon] = velk::SpikeTarget::FromWord(target.to_spike_target());
    }
    for (const auto& [neuron, target] : ns_targets_) {
        ccfg.targets[neuron].neuron_state_target =
            velk::NeuronStateTarget::FromWord(target.to_ns_target());
    }
    ath_targets_.clear();
    bth_targets_.clear();
    axon_resends_.clear();
    ns_targets_.clear();
}

// Reads routes from the record, so it must run after translate_all_targets. Offsets are relative
// to the port: a target with dy 5 behind a port with dy 2 gives a packet dy of 3.
void MappingCore::generate_output_packet_map(std::map<std::size_t, velk::ScenarioPacket>& spikes,
                                             std::map<std::size_t, velk::ScenarioPacket>& states,
                                             const PortMappingInfo& port) {
    const auto& ccfg = record_().ccfg;
    const auto port_index = static_cast<uint32_t>(port.port_index);
    for (const OutputTarget& output : output_targets_) {
        if (output.source == source_type::ns) {
            const velk::NeuronStateTarget& target = ccfg.targets[output.index].neuron_state_target;
            velk::Chip2ChipNeuronState state;
            state.set_line(port.line);
            state.set_dx(target.dx() - port.dx);
            state.set_dy(target.dy() - port.dy);
            state.set_neuron(target.neuron());
            state.set_attempts(kPacketAttempts);
            velk::ScenarioPacket packet{state};
            packet.set_port(port_index);
            // Keyed by output id; a second output with the same id overwrites the first.
            states[output.output_id] = packet;
            continue;
        }
        const velk::SpikeTarget* target = nullptr;
        switch (output.source) {
            case source_type::pos_spike:
                target = &ccfg.targets[output.index].ath_spike_target;
                break;
            case source_type::neg_spike:
                target = &ccfg.targets[output.index].bth_spike_target;
                break;
            case source_type::resend:
                target = &ccfg.axon_resend[output.index];
                break;
            default:
                // Sources other than the three spike kinds add no packet.
                continue;
        }
        velk::Chip2ChipSpike spike;
        spike.set_line(port.line);
        spike.set_dx(target->dx() - port.dx);
        spike.set_dy(target->dy() - port.dy);
        spike.set_axon(target->axon());
        spike.set_dt(target->dt());
        spike.set_sign(0);
        spike.set_attempts(kPacketAttempts);
        velk::ScenarioPacket packet{spike};
        packet.set_port(port_index);
        spikes[output.output_id] = packet;
    }
    // The listed outputs are consumed, so a second call emits nothing.
    output_targets_.clear();
}

void MappingCore::set_side_(velk::PortSide side, bool open) {
    auto& core = record_();
    const uint32_t bit = velk::nnhw::Core::SideOpenBit(side);
    // Keeps the side bit in bits and the header's matching side flag in agreement.
    core.bits = open ? core.bits | bit : core.bits & ~bit;
    switch (side) {
        case velk::PortSide::North:
            core.hdr.set_north_enable(open);
            break;
        case velk::PortSide::South:
            core.hdr.set_south_enable(open);
            break;
        case velk::PortSide::West:
            core.hdr.set_west_enable(open);
            break;
        case velk::PortSide::East:
            core.hdr.set_east_enable(open);
            break;
    }
}

// Each grid edge closes one side: col 0 closes East, row 0 North, the last col West and the last
// row South. On a 4x4 grid the core at row 0, col 3 loses North and West.
void MappingCore::close_boarder_ports(const velk::CoreAdr& position, velk::col_t cols,
                                      velk::row_t rows) {
    if (position.col == 0) set_side_(velk::PortSide::East, false);
    if (position.row == 0) set_side_(velk::PortSide::North, false);
    if (position.col == cols - 1) set_side_(velk::PortSide::West, false);
    if (position.row == rows - 1) set_side_(velk::PortSide::South, false);
}

// Values other than the four sides are ignored.
void MappingCore::open_port_side(velk::PortSide side) {
    switch (side) {
        case velk::PortSide::North:
        case velk::PortSide::South:
        case velk::PortSide::West:
        case velk::PortSide::East:
            set_side_(side, true);
            break;
    }
}

void MappingCore::print_core(std::ostream& out) const {
    const auto& core = record_();
    out << core.ccfg << core.hdr << '\n';
    for (const auto& neuron : core.ncfg) out << neuron << '\n';
}

}  // namespace snn
