// Writes the seed corpus of fuzz-detector_model into the folder given as the only argument:
// small detector-only models at the stride limits, written by the programs' integer file writer.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "detector_core.h"
#include "detector_model_files.h"
#include "file_bundle.h"
#include "int32_file.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    namespace programs = ryn::programs;
    if (argc != 2) {
        std::cerr << "usage: detector_model_fuzz_seeds <corpus folder>\n";
        return 1;
    }
    try {
        const fs::path corpus = argv[1];
        fs::create_directories(corpus);
        const fs::path scratch = corpus / "model";
        struct Seed {
            const char* name;
            const char* meta;
            int32_t detectors;
        };
        for (const Seed& seed : {Seed{"stride1", "2 1 100 2 1\n", 2},
                                 Seed{"stride27", "1 27 65535 10 5\n", 1},
                                 Seed{"stride9", "3 9 40 2 1\n", 3}}) {
            fs::create_directories(scratch);
            std::ofstream(scratch / "meta.txt") << seed.meta;
            std::vector<int32_t> kernels(static_cast<size_t>(seed.detectors) *
                                         programs::kernel_values);
            for (size_t i = 0; i < kernels.size(); ++i) {
                kernels[i] = static_cast<int32_t>(i % 255) - 127;
            }
            std::vector<int32_t> biases(static_cast<size_t>(seed.detectors), -1024);
            programs::write_int32_file(scratch / "det_w.bin", kernels);
            programs::write_int32_file(scratch / "det_b.bin", biases);
            programs::write_int32_file(scratch / "readout_w.bin", {});
            programs::write_int32_file(scratch / "readout_b.bin", std::vector<int32_t>{0});
            ryn::testing::write_bundle(
                corpus / seed.name,
                ryn::testing::pack_folder(scratch, programs::testing::detector_model_files));
            fs::remove_all(scratch);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
