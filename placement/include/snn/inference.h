#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include <velk/nnhw/structure.h>
#include <velk/packets.h>
#include <velk/tovbrd/packet_array.h>
#include <boost/dynamic_bitset.hpp>

#include <snn/placement_result.h>

namespace snn {

// What tells one output spike packet from another at the host: outputs leave the grid with dx 0,
// and the mapper makes (line, remaining dy, axon) unique per port.
struct HashableSpikePacket {
    uint32_t port = 0;
    uint8_t line = 0;
    int16_t dy = 0;
    uint16_t axon = 0;

    HashableSpikePacket() = default;
    explicit HashableSpikePacket(const velk::ScenarioPacket& packet);
    velk::ScenarioPacket to_packet() const;
    friend bool operator==(const HashableSpikePacket&, const HashableSpikePacket&) = default;

    struct Hash {
        size_t operator()(const HashableSpikePacket& key) const;
    };
};

// The same for output neuron-state packets: (line, remaining dy, neuron) per port.
struct HashableNSPacket {
    uint32_t port = 0;
    uint8_t line = 0;
    int8_t dy = 0;
    uint16_t neuron = 0;

    HashableNSPacket() = default;
    explicit HashableNSPacket(const velk::ScenarioPacket& packet);
    velk::ScenarioPacket to_packet() const;
    friend bool operator==(const HashableNSPacket&, const HashableNSPacket&) = default;

    struct Hash {
        size_t operator()(const HashableNSPacket& key) const;
    };
};

bool is_spike_packet(const velk::ScenarioPacket& packet);
bool is_ns_packet(const velk::ScenarioPacket& packet);

// Runs a placed network: loaded once with a placement result, then step by step it takes the
// ids of the inputs that spike, advances the processor one tick and reports the output ids that
// spiked. The base class translates between ids and packets.
class ZorbiInference {
public:
    virtual ~ZorbiInference() = default;

    virtual void postSpikes(const boost::dynamic_bitset<>& spikes) = 0;
    virtual void postSpikes(const std::vector<size_t>& ids) = 0;
    virtual void step() = 0;
    virtual void reciveSpikes(boost::dynamic_bitset<>& spikes) = 0;
    virtual void reciveSpikes(std::vector<size_t>& ids) = 0;

    void loadConfig(PlacementResult&& result);
    void loadConfig(velk::nnhw::Structure&& structure, velk::tovbrd::PacketArray&& input_spikes,
                    velk::tovbrd::PacketArray&& input_ns, velk::tovbrd::PacketArray&& output_spikes,
                    velk::tovbrd::PacketArray&& output_ns);
    // Loads a placement configuration file.
    void loadConfig(const std::filesystem::path& file);

protected:
    virtual void init_(velk::nnhw::Structure&& structure) = 0;

    void init_output_spike_map_(velk::tovbrd::PacketArray&& table);
    void init_output_ns_map_(velk::tovbrd::PacketArray&& table);
    std::vector<velk::ScenarioPacket> prepare_input_spikes_(
        const boost::dynamic_bitset<>& spikes) const;
    std::vector<velk::ScenarioPacket> prepare_input_spikes_(const std::vector<size_t>& ids) const;
    std::optional<size_t> process_output_spike_(const velk::ScenarioPacket& packet) const;
    std::optional<size_t> process_output_ns_(const velk::ScenarioPacket& packet) const;

    velk::tovbrd::PacketArray input_spike_map_;
    velk::tovbrd::PacketArray input_ns_map_;
    std::unordered_map<HashableSpikePacket, uint64_t, HashableSpikePacket::Hash> output_spike_map_;
    std::unordered_map<HashableNSPacket, uint64_t, HashableNSPacket::Hash> output_ns_map_;
};

}  // namespace snn
