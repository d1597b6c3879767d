/*
 * Converts id-keyed packet maps into the chip model's packet tables or raw byte images, and writes
 * or prints stored packet files.
 */
#include <cstring>
#include <stdexcept>

#include <quorl/error.h>

#include <snn/placement_result.h>

namespace snn {

// Ids are dropped and the table keeps packets in ascending id order, so ids 3 and 7 become entries
// 0 and 1. The source map is emptied.
velk::tovbrd::PacketArray toPacketArray(std::map<std::size_t, velk::ScenarioPacket>&& packets) {
    velk::tovbrd::PacketArray table;
    table.packets.reserve(packets.size());
    for (const auto& [id, packet] : packets) table.packets.push_back(packet);
    packets.clear();
    return table;
}

// Writes the raw bytes of each packet back to back in id order; an empty map yields an empty
// buffer.
std::vector<char> toBin(const std::map<std::size_t, velk::ScenarioPacket>& packets) {
    std::vector<char> bytes(packets.size() * sizeof(velk::ScenarioPacket));
    char* out = bytes.data();
    for (const auto& [id, packet] : packets) {
        std::memcpy(out, &packet, sizeof(packet));
        out += sizeof(packet);
    }
    return bytes;
}

bool write_packets(const std::string& path,
                   const std::map<std::size_t, velk::ScenarioPacket>& packets) {
    velk::tovbrd::PacketArray table;
    for (const auto& [id, packet] : packets) table.packets.push_back(packet);
    return table.Write(path, false);
}

// Returns false only when the file cannot be opened. A read failure throws runtime_error that
// names the path.
bool print_stored_packets(const std::string& path, std::ostream& out) {
    velk::tovbrd::PacketArray table;
    if (!table.Open(path)) return false;
    std::size_t count = 0;
    try {
        count = table.Read();
    } catch (const quorl::Error& error) {
        throw std::runtime_error("Cannot read packet file " + path + ": " + error.MessageOrEmpty());
    }
    out << "Read packets: " << count << '\n';
    for (const auto& packet : table.packets) {
        out << " port=" << packet.port();
        packet.packet.Print(out);
        out << '\n';
    }
    return true;
}

}  // namespace snn
