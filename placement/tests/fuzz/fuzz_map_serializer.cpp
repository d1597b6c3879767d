// libFuzzer harness of the placement configuration file as the inference front reads it: any
// file either loads into a golden-model engine, which then runs a step with every input
// spiking, or is refused with std::runtime_error or snn::inference_error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <snn/inference_gm.h>
#include <snn/zorbi_error.h>

namespace {

const std::filesystem::path& FilePath() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("fuzz-map-serializer-" + std::to_string(::getpid()) + ".bin");
    return path;
}

// The inputs of a file: as many as its input spike table holds, found by posting.
std::vector<std::size_t> AllInputs(snn::ZorbiInferenceGM& engine) {
    std::vector<std::size_t> ids;
    for (std::size_t id = 0;; ++id) {
        try {
            engine.postSpikes(std::vector<std::size_t>{id});
        } catch (const std::runtime_error&) {
            return ids;  // past the table
        } catch (const snn::inference_error&) {
        }
        ids.push_back(id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    snn::ZorbiInferenceGM engine;
    try {
        engine.loadConfig(FilePath());
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const snn::inference_error&) {
        return 0;
    }
    AllInputs(engine);
    engine.step();
    std::vector<std::size_t> outputs;
    try {
        engine.reciveSpikes(outputs);
    } catch (const snn::inference_error&) {
    }
    return 0;
}
