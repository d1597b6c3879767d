/*
 * Reads and writes packet files made of chunks. Each chunk is a little-endian 64-bit count
 * followed by that many raw ScenarioPacket records. Open starts reading, each Read appends one
 * non-empty chunk to packets, and Close ends reading. Write emits the whole vector as one chunk,
 * either truncating the file or appending to it. A short or oversized chunk throws error -9 and
 * leaves the stream failed. BinToTovbrdStream separately packs a bit vector into stream packets of
 * five data bytes each.
 */
#include <algorithm>

#include <quorl/error.h>
#include <velk/tovbrd/packet_array.h>

namespace velk::tovbrd {
namespace {

constexpr std::size_t kCountSize = sizeof(uint64_t);

// The stream is left failed so that later reads do not take packet bytes for a count.
[[noreturn]] void Corrupted(std::ifstream& stream) {
    stream.setstate(std::ios::failbit);
    throw quorl::Error(-9, __FILE__, __LINE__, "FILE CORRUPTED");
}

}  // namespace

bool PacketArray::Open(const std::string& path) {
    stream.open(path, std::ios::in | std::ios::binary);
    if (stream.is_open() && !stream.fail()) stream.clear();
    return stream.is_open() && !stream.fail();
}

std::size_t PacketArray::Read() {
    // Empty chunks are passed over, so chunks after one are not lost.
    while (stream.is_open() && stream.good()) {
        // The count is assembled byte by byte, so the file is little-endian whatever the host's
        // byte order. For example, bytes 03 00 00 00 00 00 00 00 give 3.
        unsigned char count_bytes[kCountSize];
        stream.read(reinterpret_cast<char*>(count_bytes), kCountSize);
        const std::streamsize got = stream.gcount();
        // No bytes at all is a clean end of file. Between 1 and 7 bytes is a truncated count.
        if (got == 0) return 0;
        if (got != static_cast<std::streamsize>(kCountSize)) Corrupted(stream);
        uint64_t count = 0;
        for (std::size_t i = 0; i < kCountSize; ++i) count |= uint64_t{count_bytes[i]} << (8 * i);
        // A zero count is skipped and the loop reads the next chunk's count.
        if (count == 0) continue;

        // The chunk must fit in what is left of the file before any memory is reserved for it.
        const std::streamoff here = stream.tellg();
        // The read position is saved and restored around a seek to the end, which measures the
        // bytes that remain.
        stream.seekg(0, std::ios::end);
        const std::streamoff end = stream.tellg();
        stream.seekg(here);
        if (here < 0 || end < here || !stream.good()) Corrupted(stream);
        const auto left = static_cast<uint64_t>(end - here);
        // Dividing instead of multiplying means a huge count cannot overflow the size check.
        if (count > left / sizeof(ScenarioPacket)) Corrupted(stream);

        const std::size_t old_size = packets.size();
        // New packets go after the existing ones, so successive Reads accumulate.
        packets.resize(old_size + count);
        const auto bytes = static_cast<std::streamsize>(count * sizeof(ScenarioPacket));
        stream.read(reinterpret_cast<char*>(packets.data() + old_size), bytes);
        // On a short read, the partial chunk is dropped and earlier chunks are kept.
        if (stream.gcount() != bytes) {
            packets.resize(old_size);
            Corrupted(stream);
        }
        return count;
    }
    // This is reached when the stream is closed or already failed, so a failed stream keeps
    // returning 0.
    return 0;
}

bool PacketArray::Write(const std::string& path, bool append) const {
    // Append adds one more chunk after those already in the file; otherwise the file is replaced.
    const auto mode = std::ios::out | std::ios::binary | (append ? std::ios::app : std::ios::trunc);
    std::ofstream out(path, mode);
    if (!out.is_open()) return false;
    const uint64_t count = packets.size();
    unsigned char count_bytes[kCountSize];
    for (std::size_t i = 0; i < kCountSize; ++i)
        count_bytes[i] = static_cast<unsigned char>(count >> (8 * i));
    out.write(reinterpret_cast<const char*>(count_bytes), kCountSize);
    // An empty vector writes a zero-count chunk, which Read skips.
    out.write(reinterpret_cast<const char*>(packets.data()),
              static_cast<std::streamsize>(packets.size() * sizeof(ScenarioPacket)));
    out.close();
    // close flushes, so fail() also reports errors from the final flush.
    return !out.fail();
}

void PacketArray::Close() {
    stream.close();
}

// The bits are split into 40-bit words, one packet each. Since 40 is a multiple of 8, every word
// starts on a byte boundary.
std::vector<Packet> BinToTovbrdStream(const quorl::BitVector& bits) {
    constexpr std::size_t kWordBits = 40;
    constexpr std::size_t kWordBytes = 5;
    const std::size_t size = bits.Size();
    const uint8_t* bytes = bits.Bytes();
    std::vector<Packet> packets;
    packets.reserve((size + kWordBits - 1) / kWordBits);
    for (std::size_t start = 0; start < size; start += kWordBits) {
        Packet packet;
        packet.bytes[0] = 1;
        // Example: 50 bits give two packets. In the second, valid_bits is 10, so byte 0 is copied
        // whole, byte 1 keeps its low 2 bits and has bits 2-7 set, and bytes 2-4 are 0xFF.
        const std::size_t valid_bits = std::min(kWordBits, size - start);
        const std::size_t first_byte = start / 8;
        for (std::size_t b = 0; b < kWordBytes; ++b) {
            const std::size_t bits_before = b * 8;
            // Bytes wholly past the last bit are 0xFF.
            uint8_t value = 0xFF;
            if (bits_before < valid_bits) {
                value = bytes[first_byte + b];
                const std::size_t valid_here = valid_bits - bits_before;
                // Bits above the last valid bit of a partly used byte are padded with 1.
                if (valid_here < 8) value |= static_cast<uint8_t>(0xFFu << valid_here);
            }
            packet.bytes[1 + b] = value;
        }
        packets.push_back(packet);
    }
    return packets;
}

}  // namespace velk::tovbrd
