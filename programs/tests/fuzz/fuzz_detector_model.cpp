// Reads detector model folders made from fuzzer bytes, with every check that the detector runs
// before it builds its network. A refused model is a std::exception; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "detector_core.h"
#include "detector_model_files.h"
#include "file_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace programs = ryn::programs;
    const auto& folder = ryn::testing::fuzz_scratch_folder("detector_model");
    ryn::testing::unpack_folder(std::span(data, size), folder,
                                programs::testing::detector_model_files);
    try {
        const programs::DetectorMetadata metadata = programs::read_detector_metadata(folder);
        if (!programs::detector_dimensions_in_range(metadata)) {
            return 0;
        }
        const programs::DetectorGeometry geometry(metadata.stride, metadata.detectors);
        const programs::DetectorWeights weights = programs::read_detector_weights(folder, metadata);
        programs::check_detector_weight_ranges(weights);
    } catch (const std::exception&) {
    }
    return 0;
}
