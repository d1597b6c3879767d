// Writes the seed corpus of fuzz-envelope: envelopes packed by pack_to_envelope, each behind
// the harness's alignment byte (0).

#include <ryn/core/messaging/message_envelope.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ryn::core::messaging;

// Exit status 2 for a wrong argument count keeps usage errors apart from success (0); the
// directory is made, parents included, if it does not exist.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // Fixed bytes instead of random identifiers, so the corpus comes out byte for byte the same on
    // every run.
    const ryn::core::UID sender(std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                              12, 13, 14, 15, 16});
    // Only the first byte is given; the other fifteen are value-initialised to zero, so the two
    // ends differ in one byte.
    const ryn::core::UID presynaptic(std::array<std::uint8_t, 16>{0xA0});
    const ryn::core::UID postsynaptic(std::array<std::uint8_t, 16>{0xB0});
    // Each message kind appears once empty and once with content; 4000000000u is above the signed
    // 32-bit range, and the two impacts use different output types.
    const std::vector<MessageVariant> messages{
        SpikeMessage{{sender, 0}, {}},
        SpikeMessage{{sender, 7}, {0, 1, 511, 4000000000u}},
        SynapticImpactMessage{{sender, 3}, presynaptic, postsynaptic, false, {}},
        SynapticImpactMessage{{sender, 9},
                              presynaptic,
                              postsynaptic,
                              true,
                              {{1, 0.5f, ryn::synapse_traits::OutputType::EXCITATORY, 2, 3},
                               {4, -1.5f, ryn::synapse_traits::OutputType::BLOCKING, 5, 6}}},
    };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto envelope = pack_to_envelope(messages[i]);
        // Files are named by position in the list, envelope-0 to envelope-3, and a rerun
        // overwrites them.
        std::ofstream out(dir / ("envelope-" + std::to_string(i)), std::ios::binary);
        // The harness takes this byte modulo 8 as its shift, so 0 keeps the seeds at 8-byte
        // alignment.
        out.put(0);
        out.write(reinterpret_cast<const char*>(envelope.data()),
                  static_cast<std::streamsize>(envelope.size()));
    }
    return 0;
}
