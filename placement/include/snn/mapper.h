#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <velk/core_adr.h>
#include <velk/nnhw/port.h>
#include <velk/nnhw/structure.h>
#include <velk/packets.h>

#include <snn/address_records.h>
#include <snn/mapping_core.h>
#include <snn/mapping_port.h>
#include <snn/placement_result.h>
#include <snn/snn_placer_utils.h>

namespace snn {

// Turns a placement into the chip's configuration. Every grid cell gets a core id (the placer's
// numbering of cores in fill order) such that neighbouring ids are neighbouring cells; the
// placer then describes, in core ids, each neuron's configuration and synapses and every route,
// input and output. The mapper turns pairs of ids into relative addresses and routes inputs and
// outputs through the port nearest to their core, then assembles the placement result.
class Mapper {
public:
    Mapper(velk::row_t rows, velk::col_t cols, const std::vector<velk::nnhw::Port>& ports);

    // The placer's logger and log path (the latter is used only by the debugging aids).
    void set_logger(std::shared_ptr<spdlog::logger> logger);
    void set_log_path(std::filesystem::path log_path);

    void init_cores_positioning();
    void init_on_chip_core_positioning(std::size_t chips_in_row, std::size_t chips_in_col);
    // Cell of each core id, indexed by id.
    const std::vector<velk::CoreAdr>& positions() const { return positions_; }

    uint32_t calc_distance_to_port(const velk::CoreAdr& position, std::size_t port) const;
    // Ties go to the later port.
    std::size_t calc_nearest_port_id(const velk::CoreAdr& position) const;
    uint8_t calc_nearest_port_line(const velk::CoreAdr& position, std::size_t port) const;
    // The offset that takes a packet from `position` out of the grid on that line.
    velk::CoreAdr output_port_addres(const velk::CoreAdr& position, std::size_t port,
                                     uint8_t line) const;

    // The core at `position` opens the side of every port it touches.
    void is_near_port_address(const velk::CoreAdr& position);
    // Route an input to (an output from) the core at `position`: fill the record's dx, dy and
    // line and return the port index. Each core's route is computed once and then reused.
    std::size_t map_packet_to_port(IsInterPortAddressable& target, const velk::CoreAdr& position);
    std::size_t map_output_packet(IsInterPortAddressable& target, const velk::CoreAdr& position);

    void map_neuron_synapses(std::size_t core, uint16_t neuron,
                             const std::unordered_map<short, std::set<std::size_t>>& weights,
                             const std::pair<std::size_t, std::size_t>& rows);
    void map_neuron_flags(std::size_t core, uint16_t neuron, const PredefineNeuronFlags& flags);
    void map_neuron_params(std::size_t core, uint16_t neuron, const PredefineNeuronParams& params);
    void map_axon_resend(std::size_t src, uint16_t axon, std::size_t dst, uint16_t target_axon,
                         uint8_t dt);
    void map_ath_spike_target(std::size_t src, uint16_t neuron, std::size_t dst, uint16_t axon,
                              uint8_t dt);
    void map_bth_spike_target(std::size_t src, uint16_t neuron, std::size_t dst, uint16_t axon,
                              uint8_t dt);
    void map_ns_target(std::size_t src, uint16_t neuron, std::size_t dst, uint16_t target_neuron);
    void map_input_spike(uint16_t axon, uint8_t dt, std::size_t core, bool positive,
                         std::size_t input_id);
    void map_input_ns(uint16_t neuron, std::size_t core, std::size_t input_id);
    // Outputs follow routes that must already be mapped, so they come last.
    void map_output_spike(std::size_t core, uint16_t neuron, bool positive, std::size_t output_id);
    void map_output_ns(std::size_t core, uint16_t neuron, std::size_t output_id);

    // Assemble the placement result in memory, or write it as a placement configuration file.
    // Either consumes the mapping.
    PlacementResult get_all_configs();
    void serialize(const std::string& path);
    void serialize_input_packets(std::vector<char>& spikes, std::vector<char>& states);

    // Debugging aids.
    void log_configuration(const velk::nnhw::Structure& structure) const;
    void log_packets(const std::string& name,
                     const std::map<std::size_t, velk::ScenarioPacket>& packets) const;
    void print_ports_content(std::ostream& out) const;
    void print_core_content(std::ostream& out, std::size_t id) const;

private:
    using PacketMap = std::map<std::size_t, velk::ScenarioPacket>;

    void position_cores_(std::vector<velk::CoreAdr> positions);
    const velk::CoreAdr& position_of_(std::size_t id) const;
    MappingCore& core_of_(std::size_t id);
    MappingCore& core_at_(const velk::CoreAdr& position);
    const MappingCore& core_at_(const velk::CoreAdr& position) const;
    // Offset from core `src` to core `dst`: (row part, column part).
    velk::CoreAdr relative_address_(std::size_t src, std::size_t dst) const;
    // The cell that a stored target leads to from `position`; it must lie on the grid.
    velk::CoreAdr follow_(const velk::CoreAdr& position, const IsAddressable& target) const;
    // The cached route of the core at `position`, computed with `offset` on first use.
    template <typename Offset>
    std::size_t route_(std::unordered_map<std::size_t, PortMappingInfo>& routes,
                       IsInterPortAddressable& target, const velk::CoreAdr& position,
                       Offset offset);
    void collect_input_packets_(PacketMap& spikes, PacketMap& states);
    // Writes every core's targets, links and output packets and moves its record into the grid.
    velk::nnhw::Structure assemble_grid_(PacketMap& output_spikes, PacketMap& output_states);

    std::vector<std::unique_ptr<MappingCore>> cores_;
    velk::row_t rows_;
    velk::col_t cols_;
    std::vector<MappingPort> ports_;
    std::vector<velk::CoreAdr> positions_;
    std::unordered_map<std::size_t, PortMappingInfo> input_routes_;
    std::unordered_map<std::size_t, PortMappingInfo> output_routes_;
    std::shared_ptr<spdlog::logger> logger_;
    std::filesystem::path log_path_;
};

}  // namespace snn
