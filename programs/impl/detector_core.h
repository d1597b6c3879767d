#pragma once

#include <ryn/core/core.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/framework/model.h>
#include <ryn/neuron-traits/zorbi_lif_neuron.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The detector network shared by the batch detector and the worker: a bank of 6-by-6-by-3
// kernels applied at every position of a square stride grid over a 32-by-32 colour image.
namespace ryn::programs {

inline constexpr size_t image_bytes = 3072;
inline constexpr size_t kernel_values = 108;
inline constexpr uint64_t detector_window_steps = 20;
// Window steps at which the image and the bias are applied: first, and one past the last.
inline constexpr uint64_t detector_input_first_step = 4;
inline constexpr uint64_t detector_input_end_step = 14;
inline constexpr size_t encoder_lists = 10;

// The five integers of "meta.txt".
struct DetectorMetadata {
    int32_t detectors = 0;
    int32_t stride = 0;
    int32_t threshold = 0;
    int32_t classes = 0;
    int32_t readout_threshold = 0;
};

// Throws "Invalid model metadata" when the file cannot be read or an integer does not parse.
DetectorMetadata read_detector_metadata(const std::filesystem::path& model_dir);

// Whether detector count, stride, threshold and class count lie in their ranges.
bool detector_dimensions_in_range(const DetectorMetadata& metadata);

struct DetectorWeights {
    std::vector<int32_t> kernels;  // detectors * 108, kernel of d at d * 108
    std::vector<int32_t> biases;   // one per detector
};

// Reads the four model files with their length checks and the detector-only check, none beyond
// what a model of these dimensions can use.
DetectorWeights read_detector_weights(const std::filesystem::path& model_dir,
                                      const DetectorMetadata& metadata);

// Throws when a kernel value lies outside -127..127 or a bias outside -1024..1024.
void check_detector_weight_ranges(const DetectorWeights& weights);

// Sizes that follow from the stride and the detector count.
struct DetectorGeometry {
    DetectorGeometry(int32_t stride, int32_t detectors);

    // 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    size_t quadrant(size_t position) const;

    size_t stride;
    size_t detectors;
    size_t positions_per_side;
    size_t positions;
    size_t half;
    uint64_t neurons;
};

neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> detector_neuron(uint16_t threshold);

// The synapses of the image, bias and reset projections: those of non-zero weight.
uint64_t detector_synapse_count(const DetectorWeights& weights, const DetectorGeometry& geometry);

struct DetectorChannels {
    core::UID image;
    core::UID bias;
    core::UID output;
    core::UID reset;
};

// The detector population and its image, bias and reset projections in a model bound to fresh
// channels. The kernel and bias ranges are checked once the projections are built.
struct DetectorModel {
    DetectorModel(const DetectorMetadata& metadata, const DetectorWeights& weights,
                  const DetectorGeometry& geometry);

    DetectorChannels channels;
    framework::Model model;
};

// Turns one image into ten lists of spiking input lines by accumulating each byte's intensity.
class RateEncoder {
public:
    void encode(std::span<const uint8_t, image_bytes> image);
    const core::messaging::SpikeData& list(size_t index) const { return lists_[index]; }

private:
    std::array<core::messaging::SpikeData, encoder_lists> lists_;
};

// Whether an output spike message of a detector window holds spikes to count; a spike in the
// window's reset steps throws "Unexpected reset spike".
bool holds_detector_spikes(const core::messaging::SpikeMessage& message);

// Adds the message's neurons to one image's counts (4 * detectors, quadrant-major) and heat
// (one per position). A neuron index beyond the population throws std::out_of_range.
void count_detector_spikes(const core::messaging::SpikeMessage& message,
                           const DetectorGeometry& geometry, std::span<int32_t> counts,
                           std::span<int32_t> heat);

// Refuses result names that cannot be written, before any work (see check_result_name).
void check_detector_result_names(const std::string& prefix);

// Writes prefix + "_counts.bin" and prefix + "_heat.bin", both or neither.
void write_detector_results(const std::string& prefix, std::span<const int32_t> counts,
                            std::span<const int32_t> heat);

}  // namespace ryn::programs
