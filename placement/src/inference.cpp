/*
 * Translates between the placement's packet tables and plain input and output indices for a
 * running inference. Loading fills two input tables, where position i holds the packet sent for
 * input i. It also builds two output hash maps that key each expected output packet by its routing
 * fields and give back its table index; the structure goes to init_ last. At run time
 * prepare_input_spikes_ turns fired input indices into packets, and process_output_spike_ and
 * process_output_ns_ turn received packets back into output indices. Spike and neuron-state
 * packets are told apart by bits 5 and 4 of byte 4.
 */
#include <stdexcept>
#include <string>
#include <utility>

#include <quorl/error.h>

#include <snn/inference.h>
#include <snn/map_serializer.h>
#include <snn/unrouted_input.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// Mixes value into seed by XOR with shifted copies of seed, so the order in which fields are
// combined matters to the result.
size_t combine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

}  // namespace

// Any packet with bit 5 of byte 4 clear counts as a spike, whatever bit 4 holds.
bool is_spike_packet(const velk::ScenarioPacket& packet) {
    return (packet.packet.bytes[4] & 0x20) == 0;
}

// Needs bit 5 set and bit 4 clear: a byte of 0x2A masks to 0x20 and passes, 0x3A masks to 0x30 and
// fails, so a packet with both bits set is neither kind.
bool is_ns_packet(const velk::ScenarioPacket& packet) {
    return (packet.packet.bytes[4] & 0x30) == 0x20;
}

// Keeps only port, line, dy and axon, so two packets that differ only in other fields, such as
// attempts, make the same key.
HashableSpikePacket::HashableSpikePacket(const velk::ScenarioPacket& packet) {
    const velk::Chip2ChipSpike spike(packet.packet);
    port = packet.port();
    line = static_cast<uint8_t>(spike.line());
    dy = static_cast<int16_t>(spike.dy());
    axon = static_cast<uint16_t>(spike.axon());
}

velk::ScenarioPacket HashableSpikePacket::to_packet() const {
    velk::Chip2ChipSpike spike;
    spike.set_line(line);
    spike.set_dy(dy);
    spike.set_axon(axon);
    // Attempts is not part of the key, so every rebuilt packet gets the fixed count of 3.
    spike.set_attempts(3);
    velk::ScenarioPacket packet{velk::Chip2ChipPacket(spike), {}};
    packet.set_port(port);
    return packet;
}

size_t HashableSpikePacket::Hash::operator()(const HashableSpikePacket& key) const {
    size_t seed = combine(0, key.port);
    seed = combine(seed, key.line);
    // dy goes in as its unsigned 16-bit pattern, so a dy of -1 is hashed as 65535.
    seed = combine(seed, static_cast<uint16_t>(key.dy));
    return combine(seed, key.axon);
}

HashableNSPacket::HashableNSPacket(const velk::ScenarioPacket& packet) {
    const velk::Chip2ChipNeuronState state(packet.packet);
    port = packet.port();
    line = static_cast<uint8_t>(state.line());
    dy = static_cast<int8_t>(state.dy());
    neuron = static_cast<uint16_t>(state.neuron());
}

velk::ScenarioPacket HashableNSPacket::to_packet() const {
    velk::Chip2ChipNeuronState state;
    state.set_line(line);
    state.set_dy(dy);
    state.set_neuron(neuron);
    state.set_attempts(3);
    velk::ScenarioPacket packet{velk::Chip2ChipPacket(state), {}};
    packet.set_port(port);
    return packet;
}

size_t HashableNSPacket::Hash::operator()(const HashableNSPacket& key) const {
    size_t seed = combine(0, key.port);
    seed = combine(seed, key.line);
    // dy goes in as its unsigned byte, so a dy of -1 is hashed as 255.
    seed = combine(seed, static_cast<uint8_t>(key.dy));
    return combine(seed, key.neuron);
}

// The tuple holds, in order, the structure, input spike table, input ns table, output spike table
// and output ns table.
void ZorbiInference::loadConfig(PlacementResult&& result) {
    loadConfig(std::move(std::get<0>(result)), std::move(std::get<1>(result)),
               std::move(std::get<2>(result)), std::move(std::get<3>(result)),
               std::move(std::get<4>(result)));
}

void ZorbiInference::loadConfig(velk::nnhw::Structure&& structure,
                                velk::tovbrd::PacketArray&& input_spikes,
                                velk::tovbrd::PacketArray&& input_ns,
                                velk::tovbrd::PacketArray&& output_spikes,
                                velk::tovbrd::PacketArray&& output_ns) {
    // Input tables are kept as they come: index i of each is the packet sent for input i.
    input_spike_map_ = std::move(input_spikes);
    input_ns_map_ = std::move(input_ns);
    init_output_spike_map_(std::move(output_spikes));
    init_output_ns_map_(std::move(output_ns));
    // init_ runs only after both output maps were built, so a bad output table throws before init_
    // gets the structure.
    init_(std::move(structure));
}

void ZorbiInference::loadConfig(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) {
        throw std::runtime_error("Zorbi config path does not exist. Can't init inference.");
    }
    velk::tovbrd::PacketArray output_spikes;
    velk::tovbrd::PacketArray output_ns;
    velk::nnhw::Structure structure;
    // Only quorl::Error is turned into inference_error; the std::runtime_error a malformed or
    // unopenable file raises passes through unchanged.
    try {
        MapSerializer serializer(file.string());
        // The two input tables are filled in place, but the serializer assigns its outputs only
        // after the whole file was read and parsed.
        serializer.deserilize(file.string(), input_spike_map_, input_ns_map_, output_spikes,
                              output_ns, structure);
    } catch (const quorl::Error& error) {
        throw inference_error(error.MessageOrEmpty());
    }
    init_output_spike_map_(std::move(output_spikes));
    init_output_ns_map_(std::move(output_ns));
    init_(std::move(structure));
}

// Maps each packet's key to its position k in the table, so a received spike turns back into
// output index k. Entries are added to what output_spike_map_ already holds, and a key that is
// already there throws.
void ZorbiInference::init_output_spike_map_(velk::tovbrd::PacketArray&& table) {
    for (size_t k = 0; k < table.packets.size(); ++k) {
        const velk::ScenarioPacket& packet = table.packets[k];
        // A packet of another kind has no spike key: only a foreign file can hold one.
        if (!is_spike_packet(packet) ||
            !output_spike_map_.emplace(HashableSpikePacket(packet), k).second) {
            throw inference_error(
                "Error when read Zorbi config for inference. Can't init output spike map.");
        }
    }
}

void ZorbiInference::init_output_ns_map_(velk::tovbrd::PacketArray&& table) {
    for (size_t k = 0; k < table.packets.size(); ++k) {
        const velk::ScenarioPacket& packet = table.packets[k];
        if (!is_ns_packet(packet) || !output_ns_map_.emplace(HashableNSPacket(packet), k).second) {
            throw inference_error(
                "Error when read Zorbi config for inference. Can't init output ns map.");
        }
    }
}

// Bit i set means input i fires, and packets come out in ascending id order. Entries
// is_unrouted_input flags are dropped: bits {1, 3} on a table whose entry 3 is unrouted yield only
// table[1].
std::vector<velk::ScenarioPacket> ZorbiInference::prepare_input_spikes_(
    const boost::dynamic_bitset<>& spikes) const {
    const std::vector<velk::ScenarioPacket>& table = input_spike_map_.packets;
    if (spikes.size() != table.size()) throw std::runtime_error("Spikes size mismatch");
    std::vector<velk::ScenarioPacket> packets;
    for (size_t id = spikes.find_first(); id != boost::dynamic_bitset<>::npos;
         id = spikes.find_next(id)) {
        if (!is_unrouted_input(table[id])) packets.push_back(table[id]);
    }
    return packets;
}

// Keeps the order of ids and repeats a packet for each repeated id; an id at or past the table
// size throws before any packet is returned.
std::vector<velk::ScenarioPacket> ZorbiInference::prepare_input_spikes_(
    const std::vector<size_t>& ids) const {
    const std::vector<velk::ScenarioPacket>& table = input_spike_map_.packets;
    std::vector<velk::ScenarioPacket> packets;
    packets.reserve(ids.size());
    for (size_t id : ids) {
        if (id >= table.size()) {
            throw std::runtime_error(
                "Spike index out of range id: " + std::to_string(id) +
                " out of input_spike_map_ buffer size = " + std::to_string(table.size()));
        }
        if (!is_unrouted_input(table[id])) packets.push_back(table[id]);
    }
    return packets;
}

// Returns the output index of a received spike, or nullopt if its key was never loaded; a
// non-spike packet throws instead.
std::optional<size_t> ZorbiInference::process_output_spike_(
    const velk::ScenarioPacket& packet) const {
    if (!is_spike_packet(packet)) throw std::runtime_error("Get non spike packet!");
    const auto found = output_spike_map_.find(HashableSpikePacket(packet));
    if (found == output_spike_map_.end()) return std::nullopt;
    return found->second;
}

// Same lookup for neuron-state packets, against output_ns_map_.
std::optional<size_t> ZorbiInference::process_output_ns_(const velk::ScenarioPacket& packet) const {
    if (!is_ns_packet(packet)) throw std::runtime_error("Get non ns packet!");
    const auto found = output_ns_map_.find(HashableNSPacket(packet));
    if (found == output_ns_map_.end()) return std::nullopt;
    return found->second;
}

}  // namespace snn
