#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <velk/nnhw/structure.h>
#include <velk/tovbrd/packet_array.h>

namespace snn {

// The placement configuration file: a header of six little-endian 64-bit values (the magic
// number and the sizes of the input spike, output spike, input neuron-state and output
// neuron-state blocks and of the grid image), then those blocks in that order. Packet blocks are
// 9-byte packets in table order.
class MapSerializer {
public:
    static constexpr uint64_t kMagic = 5592554;
    static constexpr std::size_t kHeaderSize = 48;

    // For writing; the header is taken from the blocks that `serialize` writes.
    explicit MapSerializer(std::shared_ptr<spdlog::logger> logger);
    // Reads and checks the header of an existing file.
    explicit MapSerializer(const std::string& path);

    // Writes the file through a temporary file in the same folder that then replaces `path`,
    // so a failed write leaves any earlier file untouched.
    void serialize(const std::string& path, const std::vector<char>& input_spikes,
                   const std::vector<char>& input_ns, const std::vector<char>& output_spikes,
                   const std::vector<char>& output_ns, const std::vector<char>& structure);

    // Reads the contents of the file whose header this object holds. Nothing is replaced
    // unless the whole file reads correctly.
    void deserilize(const std::string& path, velk::tovbrd::PacketArray& input_spikes,
                    velk::tovbrd::PacketArray& input_ns, velk::tovbrd::PacketArray& output_spikes,
                    velk::tovbrd::PacketArray& output_ns, velk::nnhw::Structure& structure);

    void print() {}

private:
    struct Header {
        uint64_t magic = kMagic;
        uint64_t input_spikes_size = 0;
        uint64_t output_spikes_size = 0;
        uint64_t input_ns_size = 0;
        uint64_t output_ns_size = 0;
        uint64_t structure_size = 0;

        friend bool operator==(const Header&, const Header&) = default;
    };

    Header header_;
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace snn
