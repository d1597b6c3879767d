// Writes the seed corpus of fuzz-detector_model into the folder given as the only argument:
// small detector-only models at the stride limits, written by the programs' integer file writer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "detector_core.h"
#include "detector_model_files.h"
#include "file_bundle.h"
#include "result_files.h"

namespace {

// Model files hold little-endian 32-bit integers without a header, as on this machine.
void write_int32_file(const std::filesystem::path& path, const std::vector<int32_t>& values) {
    ryn::programs::write_result_file(path, std::as_bytes(std::span(values)));
}

void write_seeds(const std::filesystem::path& corpus) {
    namespace programs = ryn::programs;
    const auto scratch = corpus / "model";
    struct Seed {
        const char* name;
        const char* meta;
        int32_t detectors;
    };
    for (const Seed& seed :
         {Seed{"stride1", "2 1 100 2 1\n", 2}, Seed{"stride27", "1 27 65535 10 5\n", 1},
          Seed{"stride9", "3 9 40 2 1\n", 3}}) {
        std::filesystem::create_directories(scratch);
        std::ofstream(scratch / "meta.txt") << seed.meta;
        std::vector<int32_t> kernels(static_cast<size_t>(seed.detectors) * programs::kernel_values);
        for (size_t i = 0; i < kernels.size(); ++i) {
            kernels[i] = static_cast<int32_t>(i % 255) - 127;
        }
        const std::vector<int32_t> biases(static_cast<size_t>(seed.detectors), -1024);
        write_int32_file(scratch / "det_w.bin", kernels);
        write_int32_file(scratch / "det_b.bin", biases);
        write_int32_file(scratch / "readout_w.bin", {});
        write_int32_file(scratch / "readout_b.bin", std::vector<int32_t>{0});
        ryn::testing::write_bundle(
            corpus / seed.name,
            ryn::testing::pack_folder(scratch, programs::testing::detector_model_files));
        std::filesystem::remove_all(scratch);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return ryn::testing::write_seed_corpus(argc, argv, "detector_model_fuzz_seeds", write_seeds);
}
