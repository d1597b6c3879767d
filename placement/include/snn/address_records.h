#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <velk/core_adr.h>
#include <velk/packets.h>

#include <snn/snn_placer_utils.h>

namespace snn {

// Spike records use the chip's 9-bit offsets, neuron-state records a 3-bit dx and a 4-bit dy.
inline constexpr int32_t kSpikeOffsetMin = -256;
inline constexpr int32_t kSpikeOffsetMax = 255;
inline constexpr int32_t kNsDxMin = -4;
inline constexpr int32_t kNsDxMax = 3;
inline constexpr int32_t kNsDyMin = -8;
inline constexpr int32_t kNsDyMax = 7;

// The offset a packet travels on the grid, in the chip's axes: dx runs against the column index,
// dy with the row index. Abstract: only the concrete records below are ever built.
struct IsAddressable {
    bool is_spike = true;
    int32_t dx = 0;
    int32_t dy = 0;

    virtual ~IsAddressable() = 0;

protected:
    IsAddressable(bool spike, int32_t dx_offset, int32_t dy_offset)
        : is_spike(spike), dx(dx_offset), dy(dy_offset) {}
    IsAddressable(const IsAddressable&) = default;
    IsAddressable& operator=(const IsAddressable&) = default;
};

// A record whose packet crosses the grid's border on one line of a port.
struct IsInterPortAddressable : IsAddressable {
    uint8_t line = 0;

    ~IsInterPortAddressable() override = 0;

protected:
    IsInterPortAddressable(bool spike, int32_t dx_offset, int32_t dy_offset, uint8_t port_line)
        : IsAddressable(spike, dx_offset, dy_offset), line(port_line) {}
    IsInterPortAddressable(const IsInterPortAddressable&) = default;
    IsInterPortAddressable& operator=(const IsInterPortAddressable&) = default;
};

// Core-to-core spike route; converts into the chip's 32-bit spike target.
struct SpikeTarget : IsAddressable {
    uint16_t axon = 0;
    uint8_t dt = 0;

    SpikeTarget() : IsAddressable(true, 0, 0) {}
    SpikeTarget(int32_t dx_offset, int32_t dy_offset, uint16_t target_axon, uint8_t delay)
        : IsAddressable(true, dx_offset, dy_offset), axon(target_axon), dt(delay) {}

    uint32_t to_spike_target() const;
};

// Core-to-core neuron-state route; converts into the chip's 16-bit neuron-state target.
struct NeuronStateTarget : IsAddressable {
    uint16_t neuron = 0;

    NeuronStateTarget() : IsAddressable(false, 0, 0) {}
    NeuronStateTarget(int32_t dx_offset, int32_t dy_offset, uint16_t target_neuron)
        : IsAddressable(false, dx_offset, dy_offset), neuron(target_neuron) {}

    uint16_t to_ns_target() const;
};

// An input spike: from the port's entry to an axon of the target core.
struct InputSpikeTarget : IsInterPortAddressable {
    bool positive = true;
    uint16_t axon = 0;
    uint8_t dt = 0;
    uint64_t input_id = 0;

    InputSpikeTarget(bool is_positive, uint16_t target_axon, uint8_t delay, uint64_t id)
        : IsInterPortAddressable(true, 0, 0, 0),
          positive(is_positive),
          axon(target_axon),
          dt(delay),
          input_id(id) {}

    velk::ScenarioPacket to_scenario_packet(std::size_t port) const;
};

// An input neuron state: from the port's entry to a neuron of the target core.
struct InputNeuronStateTarget : IsInterPortAddressable {
    uint16_t neuron = 0;
    uint64_t input_id = 0;

    InputNeuronStateTarget(uint16_t target_neuron, uint64_t id)
        : IsInterPortAddressable(false, 0, 0, 0), neuron(target_neuron), input_id(id) {}

    velk::ScenarioPacket to_scenario_packet(std::size_t port) const;
};

// An output spike: the remaining offset and axon that tell it apart at the host.
struct OutputSpikeTarget : IsInterPortAddressable {
    source_type source = source_type::pos_spike;
    bool positive = true;
    uint16_t axon = 0;
    uint64_t output_id = 0;

    OutputSpikeTarget(bool is_positive, uint64_t id)
        : IsInterPortAddressable(true, 0, 0, 0), positive(is_positive), output_id(id) {}
};

// An output neuron state: the remaining offset and neuron that tell it apart at the host.
struct OutputNsTarget : IsInterPortAddressable {
    uint16_t neuron = 0;
    uint64_t output_id = 0;

    explicit OutputNsTarget(uint64_t id) : IsInterPortAddressable(false, 0, 0, 0), output_id(id) {}
};

// The route of one core towards its port: which port and line, and the offset between them.
struct PortMappingInfo : IsInterPortAddressable {
    uint64_t port_index = 0;

    PortMappingInfo() : IsInterPortAddressable(false, 0, 0, 0) {}
    PortMappingInfo(int32_t dx_offset, int32_t dy_offset, uint8_t port_line, uint64_t port)
        : IsInterPortAddressable(false, dx_offset, dy_offset, port_line), port_index(port) {}
};

// An output registered at a core: which of its targets leaves the grid, and as which output.
struct OutputTarget {
    source_type source = source_type::pos_spike;
    uint16_t index = 0;  // the neuron, or the axon for a resend
    uint64_t output_id = 0;
};

// The remaining dy an output packet carries beyond the port, and its axon or neuron: the pair
// that tells apart the outputs of one port line.
struct OutputHashPair {
    int16_t offset = 0;
    uint16_t index = 0;

    friend bool operator==(const OutputHashPair&, const OutputHashPair&) = default;
};

// How far dy (row part) and dx (column part) lie outside the record's field ranges; (0, 0) when
// the record fits its packet.
velk::CoreAdr is_valid_packet(const IsAddressable& address);

inline bool fits_packet_fields(const IsAddressable& address) {
    const velk::CoreAdr excess = is_valid_packet(address);
    return excess.row == 0 && excess.col == 0;
}

// Simpler output scheme than the port's unique mapping: the id alone picks offset and index.
void naive_mapping_spike(OutputSpikeTarget& target);
void naive_mapping_ns(OutputNsTarget& target);

}  // namespace snn

template <>
struct std::hash<snn::OutputHashPair> {
    std::size_t operator()(const snn::OutputHashPair& pair) const noexcept {
        return std::hash<uint32_t>{}(
            static_cast<uint32_t>(static_cast<uint16_t>(pair.offset)) << 16 | pair.index);
    }
};
