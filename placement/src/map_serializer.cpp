/*
 * Writes and reads the Zorbi config file: a header of six little-endian 64-bit fields followed by
 * five blocks. The fields are the magic number, then the byte sizes of the input spike, output
 * spike, input ns, output ns and structure blocks, and the blocks follow in that order. serialize
 * writes a fresh temporary file beside the target and renames it over the target only after every
 * byte is written and synced. Reading takes two steps on one object: the path constructor reads
 * and checks the header into header_, and deserilize reads it again, rejects a changed file, then
 * reads the four packet tables and parses the structure image.
 */
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <unistd.h>

#include <quorl/error.h>

#include <snn/map_serializer.h>

namespace snn {

namespace {

constexpr std::size_t kHeaderFields = 6;
constexpr std::size_t kPacketSize = sizeof(velk::ScenarioPacket);

// When a reason is given, it follows the fixed text after a space.
std::runtime_error invalid_format(const std::string& path, const std::string& reason = "") {
    return std::runtime_error("Invalid file format in file: " + path +
                              ". Can't read Zorbi config." + (reason.empty() ? "" : " " + reason));
}

// Stores field f in bytes 8f to 8f+7, lowest byte first: a field of 0x0102 gives bytes 0x02, 0x01,
// then six zeros.
std::array<char, MapSerializer::kHeaderSize> encode_header(
    const std::array<uint64_t, kHeaderFields>& fields) {
    std::array<char, MapSerializer::kHeaderSize> bytes{};
    for (std::size_t f = 0; f < kHeaderFields; ++f) {
        for (std::size_t b = 0; b < 8; ++b) {
            bytes[8 * f + b] = static_cast<char>(fields[f] >> (8 * b));
        }
    }
    return bytes;
}

// Reads the header and checks it against the file: magic number, packet blocks made of whole
// packets, and a file exactly as long as the header says. Leaves the stream after the header.
std::array<uint64_t, kHeaderFields> read_header(std::ifstream& in, const std::string& path) {
    std::array<char, MapSerializer::kHeaderSize> bytes{};
    in.read(bytes.data(), bytes.size());
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        throw invalid_format(path, "The file is shorter than its 48-byte header.");
    }
    std::array<uint64_t, kHeaderFields> fields{};
    for (std::size_t f = 0; f < kHeaderFields; ++f) {
        for (std::size_t b = 0; b < 8; ++b) {
            fields[f] |= uint64_t{static_cast<uint8_t>(bytes[8 * f + b])} << (8 * b);
        }
    }
    if (fields[0] != MapSerializer::kMagic) throw invalid_format(path);
    // total counts the header plus every block; the last field, the structure block, need not be a
    // whole number of packets.
    uint64_t total = MapSerializer::kHeaderSize;
    for (std::size_t f = 1; f < kHeaderFields; ++f) {
        if (f < kHeaderFields - 1 && fields[f] % kPacketSize != 0) {
            throw invalid_format(
                path, "Block size " + std::to_string(fields[f]) + " is not a multiple of 9.");
        }
        // Comparing against the room left before adding keeps total from wrapping around to a
        // small value that a short file could match.
        if (fields[f] > std::numeric_limits<uint64_t>::max() - total) {
            throw invalid_format(path, "The block sizes exceed any file length.");
        }
        total += fields[f];
    }
    // Seeks to the end to learn the length, then back to just past the header for the block reads.
    in.seekg(0, std::ios::end);
    const auto length = static_cast<uint64_t>(in.tellg());
    if (!in || length != total) {
        throw invalid_format(path, "The file holds " + std::to_string(length) +
                                       " bytes, its header announces " + std::to_string(total) +
                                       ".");
    }
    in.seekg(MapSerializer::kHeaderSize);
    return fields;
}

std::vector<velk::ScenarioPacket> read_packets(std::ifstream& in, uint64_t size,
                                               const std::string& path) {
    // read_header already checked that size is a whole number of packets, so the raw bytes fill
    // the vector exactly and are copied straight into the packets' memory.
    std::vector<velk::ScenarioPacket> packets(size / kPacketSize);
    in.read(reinterpret_cast<char*>(packets.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size)) {
        throw invalid_format(path, "The file ends inside a packet block.");
    }
    return packets;
}

// write may accept fewer bytes than asked. The loop resumes after them and retries a call
// interrupted by a signal, returning false on any other error.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Creates a new file beside `path` that no one else uses; -1 when none can be created.
int create_temporary(const std::string& path, std::string& temporary) {
    // The counter is shared by every call in the process, so names never repeat within it: path
    // "cfg" gives "cfg.tmp.<pid>.0", then ".1".
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes open fail on an existing name; only that failure moves on to the next name,
        // while any other error returns -1 at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

// The logger may be null; every log call checks it first.
MapSerializer::MapSerializer(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

// Reads only the header and keeps it in header_ for the comparison deserilize makes.
MapSerializer::MapSerializer(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("Cannot open file: " + path);
    const auto fields = read_header(in, path);
    header_ = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

// The parameters come in input spikes, input ns, output spikes, output ns order, but the header
// and the file put output spikes before input ns.
void MapSerializer::serialize(const std::string& path, const std::vector<char>& input_spikes,
                              const std::vector<char>& input_ns,
                              const std::vector<char>& output_spikes,
                              const std::vector<char>& output_ns,
                              const std::vector<char>& structure) {
    header_ = {kMagic,          input_spikes.size(), output_spikes.size(),
               input_ns.size(), output_ns.size(),    structure.size()};
    if (logger_) {
        logger_->info("Start to serialize config with filename: {}.", path);
        logger_->debug("input_spikes_size: {}", header_.input_spikes_size);
        logger_->debug("output_spikes_size: {}", header_.output_spikes_size);
        logger_->debug("input_ns_size: {}", header_.input_ns_size);
        logger_->debug("output_ns_size: {}", header_.output_ns_size);
    }

    std::string temporary;
    const int fd = create_temporary(path, temporary);
    if (fd < 0) throw std::runtime_error("Cannot open file for writing Zorbi config: " + path);
    const auto header =
        encode_header({header_.magic, header_.input_spikes_size, header_.output_spikes_size,
                       header_.input_ns_size, header_.output_ns_size, header_.structure_size});
    // Each write runs only while all earlier ones succeeded; after a failure the rest are skipped.
    bool written = write_all(fd, header.data(), header.size());
    for (const auto* block : {&input_spikes, &output_spikes, &input_ns, &output_ns, &structure}) {
        written = written && write_all(fd, block->data(), block->size());
    }
    written = written && ::fsync(fd) == 0;
    // close is evaluated first, so the descriptor is closed even after a failed write or fsync.
    written = ::close(fd) == 0 && written;
    // The target is replaced only by a complete file; on any failure the temporary is removed and
    // the target stays as it was.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("Error when writing Zorbi config to file: " + path);
    }
    if (logger_) logger_->info("Serialization finished.");
}

void MapSerializer::deserilize(const std::string& path, velk::tovbrd::PacketArray& input_spikes,
                               velk::tovbrd::PacketArray& input_ns,
                               velk::tovbrd::PacketArray& output_spikes,
                               velk::tovbrd::PacketArray& output_ns,
                               velk::nnhw::Structure& structure) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) throw std::runtime_error("Cannot open file: " + path);
    const auto fields = read_header(in, path);
    // A header that differs from the one the constructor read means the file was rewritten between
    // the two reads.
    if (Header{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]} != header_) {
        throw invalid_format(path, "The file changed after its header was read.");
    }
    // Blocks are read in file order: input spikes, output spikes, input ns, output ns, structure.
    auto read_input_spikes = read_packets(in, header_.input_spikes_size, path);
    auto read_output_spikes = read_packets(in, header_.output_spikes_size, path);
    auto read_input_ns = read_packets(in, header_.input_ns_size, path);
    auto read_output_ns = read_packets(in, header_.output_ns_size, path);
    std::vector<char> image(header_.structure_size);
    in.read(image.data(), static_cast<std::streamsize>(image.size()));
    if (in.gcount() != static_cast<std::streamsize>(image.size())) {
        throw invalid_format(path, "The file ends inside the grid image.");
    }
    in.close();
    velk::nnhw::Structure read_structure;
    // Structure parse errors become the same format error as the other checks.
    try {
        read_structure.FromBin(image.data(), image.size());
    } catch (const quorl::Error& error) {
        throw invalid_format(
            path, std::string("The grid image is corrupted: ") + error.MessageOrEmpty() + ".");
    }
    // Outputs are assigned only after every block was read and parsed, so a failure leaves the
    // caller's tables and structure untouched.
    input_spikes.packets = std::move(read_input_spikes);
    output_spikes.packets = std::move(read_output_spikes);
    input_ns.packets = std::move(read_input_ns);
    output_ns.packets = std::move(read_output_ns);
    structure = std::move(read_structure);
}

}  // namespace snn
