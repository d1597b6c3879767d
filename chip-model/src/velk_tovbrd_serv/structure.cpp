/*
 * Structure adds a port list to CoreMatrix, plus a fixed array of board port slots that each hold
 * an index into ports or -1. Its binary image is the CoreMatrix image, then a 64-bit port count,
 * the raw Port records and the raw slot array. BinSize, ToBin and FromBin must agree on this
 * layout byte for byte. FromBin validates the whole image before it replaces the object. The
 * search methods return the port nearest a core, measured by CalcDistanceToPort, either among all
 * ports or among the filled board slots.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <velk/nnhw/structure.h>
#include "image_reader.h"

namespace velk::nnhw {

// The slot array is a plain array, so it is copied rather than moved.
Structure& Structure::operator=(Structure&& other) noexcept {
    if (this == &other) return *this;
    CoreMatrix::operator=(std::move(other));
    ports = std::move(other.ports);
    board_port_slots = other.board_port_slots;
    return *this;
}

// Callers size the buffer for ToBin from this value.
std::size_t Structure::BinSize() const {
    return CoreMatrix::BinSize() + sizeof(uint64_t) + ports.size() * sizeof(Port) +
           sizeof(board_port_slots);
}

std::size_t Structure::ToBin(char* buffer) const {
    // The base class writes its image first and returns its length, which positions the rest.
    char* out = buffer + CoreMatrix::ToBin(buffer);
    const uint64_t port_count = ports.size();
    // The count and the records are copied in host byte order.
    std::memcpy(out, &port_count, sizeof(port_count));
    out += sizeof(port_count);
    // The copy is skipped for an empty vector, whose data() need not point to storage.
    if (!ports.empty()) std::memcpy(out, ports.data(), ports.size() * sizeof(Port));
    out += ports.size() * sizeof(Port);
    std::memcpy(out, board_port_slots.data(), sizeof(board_port_slots));
    out += sizeof(board_port_slots);
    return static_cast<std::size_t>(out - buffer);
}

std::size_t Structure::FromBin(const char* buffer, std::size_t length) {
    // Built aside and swapped in, so a corrupt image leaves this structure as it was.
    Structure read;
    const std::size_t matrix_size = read.CoreMatrix::FromBin(buffer, length);
    ImageReader reader(buffer + matrix_size, length - matrix_size);
    const auto port_count = reader.Read<uint64_t>();
    // Division keeps a huge count from overflowing; a count is rejected before resize if more
    // ports are claimed than the remaining bytes can hold.
    if (port_count > reader.Remaining() / sizeof(Port)) ImageReader::Corrupted();
    read.ports.resize(port_count);
    if (port_count != 0) reader.ReadInto(read.ports.data(), port_count * sizeof(Port));
    reader.ReadInto(read.board_port_slots.data(), sizeof(read.board_port_slots));
    // The image must end exactly after the slot array.
    if (reader.Remaining() != 0) ImageReader::Corrupted();
    // Each slot must be -1 or a valid port index; with 3 ports, only -1, 0, 1 and 2 pass.
    for (const int64_t slot : read.board_port_slots) {
        if (slot != -1 && (slot < 0 || static_cast<uint64_t>(slot) >= port_count)) {
            ImageReader::Corrupted();
        }
    }
    *this = std::move(read);
    // The whole buffer has been consumed by this point, since trailing bytes were rejected.
    return length;
}

// Cores are compared by the objects they point to. board_port_slots takes no part in the
// comparison.
bool operator==(const Structure& a, const Structure& b) {
    if (a.cols != b.cols || a.rows != b.rows || a.ports != b.ports) return false;
    if (a.cores.size() != b.cores.size()) return false;
    for (std::size_t i = 0; i < a.cores.size(); ++i) {
        if (!(*a.cores[i] == *b.cores[i])) return false;
    }
    return true;
}

uint32_t Structure::CalcDistanceToPort(CoreAdr adr, const Port& port) const {
    const bool along_columns = port.side == PortSide::North || port.side == PortSide::South;
    const int64_t along = along_columns ? adr.col.value : adr.row.value;
    const int64_t across = along_columns ? adr.row.value : adr.col.value;
    const int64_t to_end = std::min(std::abs(port.first - along), std::abs(port.last - along));
    return static_cast<uint32_t>(to_end + std::abs(port.tangent - across));
}

// Ties keep the lower index. With no ports or one port, the result is 0.
std::size_t Structure::FindNearestPortIdx(CoreAdr adr) const {
    std::size_t best = 0;
    if (ports.size() < 2) return best;
    uint32_t best_distance = CalcDistanceToPort(adr, ports[0]);
    for (std::size_t i = 1; i < ports.size(); ++i) {
        const uint32_t distance = CalcDistanceToPort(adr, ports[i]);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Slots are scanned from the first filled one up to the next -1. The result is kBoardPortSlots
// when every slot is empty. ports.at throws if a slot names a missing port.
std::size_t Structure::FindNearestTovbrdPortIdx(CoreAdr adr) const {
    std::size_t first = 0;
    while (first < kBoardPortSlots && board_port_slots[first] == -1) ++first;
    if (first == kBoardPortSlots) return kBoardPortSlots;
    const auto distance_to_slot = [&](std::size_t slot) {
        return CalcDistanceToPort(adr, ports.at(static_cast<std::size_t>(board_port_slots[slot])));
    };
    std::size_t best = first;
    uint32_t best_distance = distance_to_slot(first);
    for (std::size_t slot = first + 1; slot < kBoardPortSlots; ++slot) {
        if (board_port_slots[slot] == -1) break;
        const uint32_t distance = distance_to_slot(slot);
        if (distance < best_distance) {
            best = slot;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace velk::nnhw
