#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velk/core_adr.h>
#include <velk/nnhw/core.h>
#include <velk/packets.h>
#include <velk/targets.h>

#include <snn/address_records.h>
#include <snn/snn_placer_utils.h>

namespace snn {

// The mapper's record of one grid core: it owns the core's configuration record, writes neuron
// flags, parameters and synapse codes into it directly, and collects the core's routes (spike,
// neuron-state and resend targets, and the outputs that leave the grid from here) until the
// mapping is complete and they are written into the record.
class MappingCore {
public:
    // Neurons and axons of a core are numbered 0..511.
    static constexpr std::size_t kPositions = 512;

    explicit MappingCore(std::size_t id);

    std::size_t id() const { return id_; }

    void set_predefine_neuron_flags(uint16_t neuron, const PredefineNeuronFlags& flags);
    void set_predefine_neuron_params(uint16_t neuron, const PredefineNeuronParams& params);
    // The neuron's synapses as weight -> crossbar rows; a crossbar row r is axon
    // r + rows.second - rows.first. At most three weights.
    void set_neuron_synapses(uint16_t neuron,
                             const std::unordered_map<short, std::set<std::size_t>>& weights,
                             const std::pair<std::size_t, std::size_t>& rows);
    // Marks the neuron as the receiver of another neuron's state.
    void set_ns_target_flag(uint16_t neuron);

    // Routes whose `rel` is the offset (row part, column part) from this core to the target core.
    void map_axon_resend(uint16_t axon, const velk::CoreAdr& rel, uint16_t target_axon, uint8_t dt);
    void map_ath_spike_target(uint16_t neuron, const velk::CoreAdr& rel, uint16_t axon, uint8_t dt);
    void map_bth_spike_target(uint16_t neuron, const velk::CoreAdr& rel, uint16_t axon, uint8_t dt);
    void map_ns_target(uint16_t neuron, const velk::CoreAdr& rel, uint16_t target_neuron);

    // Registers an output whose route the mapper has computed: `target` is an OutputSpikeTarget
    // (`index` a neuron, or an axon for a resend) or an OutputNsTarget (`index` a neuron).
    void map_neuron_output(uint16_t index, const IsInterPortAddressable& target);

    velk::NeuronCfgFlags get_neuron_flags(uint16_t neuron) const;
    SpikeTarget get_ath_target(uint16_t neuron) const;
    SpikeTarget get_bth_target(uint16_t neuron) const;
    NeuronStateTarget get_ns_target(uint16_t neuron) const;
    // The onward route of an axon (neuron state); when there is none, `found` becomes false and
    // an all-zero target is returned. `found` is never set to true.
    SpikeTarget next_axon_resend(uint16_t axon, bool& found) const;
    NeuronStateTarget next_ns_resend(uint16_t neuron, bool& found) const;

    // Writes the collected targets into the record and empties their maps.
    void translate_all_targets();
    // Adds the packet each registered output produces at its port (`port` is this core's route
    // to it), then forgets the outputs.
    void generate_output_packet_map(std::map<std::size_t, velk::ScenarioPacket>& spikes,
                                    std::map<std::size_t, velk::ScenarioPacket>& states,
                                    const PortMappingInfo& port);

    // Closes the links that lead off the grid; a side that faces a port is opened again after.
    void close_boarder_ports(const velk::CoreAdr& position, velk::col_t cols, velk::row_t rows);
    void open_port_side(velk::PortSide side);

    void print_core(std::ostream& out) const;

    // The configuration record; null once the mapper has taken it.
    const velk::nnhw::ZorbyCore* record() const { return core_.get(); }
    std::unique_ptr<velk::nnhw::ZorbyCore> take_record() { return std::move(core_); }

private:
    velk::nnhw::ZorbyCore& record_();
    const velk::nnhw::ZorbyCore& record_() const;
    void set_side_(velk::PortSide side, bool open);

    std::size_t id_;
    std::unique_ptr<velk::nnhw::ZorbyCore> core_;
    std::unordered_map<uint16_t, SpikeTarget> ath_targets_;
    std::unordered_map<uint16_t, SpikeTarget> bth_targets_;
    std::unordered_map<uint16_t, NeuronStateTarget> ns_targets_;
    std::unordered_map<uint16_t, SpikeTarget> axon_resends_;
    std::vector<OutputTarget> output_targets_;
};

}  // namespace snn
