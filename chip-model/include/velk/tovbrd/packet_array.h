#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <quorl/bit_vector.h>
#include <velk/packets.h>

namespace velk::tovbrd {

// An ordered table of packets and a stream from which packet files are read chunk by chunk.
// A packet file is a series of chunks: an unsigned 64-bit little-endian count, then that many
// 9-byte packets.
class PacketArray {
public:
    PacketArray() = default;
    PacketArray(PacketArray&&) noexcept = default;
    PacketArray& operator=(PacketArray&&) noexcept = default;

    // Opens `path` for reading; false (and the stream failed) when it cannot be opened or a file
    // is already open.
    bool Open(const std::string& path);
    // Appends the packets of the next non-empty chunk and returns their number; 0 at the end of
    // the file or when no file is open. A chunk that does not fit in the rest of the file throws
    // quorl::Error -9 "FILE CORRUPTED" and leaves the table as it was before that chunk.
    std::size_t Read();
    // Writes the whole table as one chunk, replacing the file or appending to it. Returns false
    // on any failure and never throws.
    bool Write(const std::string& path, bool append) const;
    // Closes the file; the stream is marked failed when that fails.
    void Close();

    std::vector<ScenarioPacket> packets;
    std::ifstream stream;
};

// One 40-bit word as the board's controller takes it: a leading 1, then the word's 5 bytes.
struct Packet {
    std::array<uint8_t, 6> bytes{};
    friend constexpr bool operator==(const Packet&, const Packet&) = default;
};
static_assert(sizeof(Packet) == 6 && alignof(Packet) == 1);

// Cuts a bit string into 40-bit board packets; a short last piece is padded with 1 bits.
std::vector<Packet> BinToTovbrdStream(const quorl::BitVector& bits);

}  // namespace velk::tovbrd
