/*
 * Reads a detector model from its directory, builds a spiking network with one neuron for each
 * detector at each grid position, turns images into input spike lists and tallies output spikes
 * into result files. The metadata's detector count and stride fix the geometry. The weight vectors
 * must hold exactly the sizes that read_detector_weights checks, because build_detector_model
 * indexes kernels through that geometry. Neuron n stands for detector n / positions at position n
 * % positions, a layout that both the projections and count_detector_spikes rely on.
 */
#include "detector_core.h"

#include <ryn/core/population.h>
#include <ryn/framework/network.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "delta_synapse.h"
#include "int32_file.h"
#include "result_files.h"

namespace ryn::programs {

namespace {

using DetectorPopulation = core::Population<neuron_traits::ZorbiLIF>;

// Inclusive bounds, on both sides of zero, that check_detector_weight_ranges holds kernel values
// and biases to.
constexpr int32_t kernel_limit = 127;
constexpr int32_t bias_limit = 1024;
// Its magnitude equals the largest threshold that detector_dimensions_in_range accepts.
constexpr float reset_weight = -65535.0F;

// A missing file holds no values. Of a longer file, only its count is known.
Int32File read_model_values(const std::filesystem::path& path, uint64_t max_values) {
    // Callers judge a file by count alone: a missing kernel file fails their size check with count
    // 0, while a missing readout weight file passes.
    return read_int32_file(path, "Invalid weight file byte length", max_values)
        .value_or(Int32File{});
}

bool all_within(const std::vector<int32_t>& values, int32_t limit) {
    for (const int32_t value : values) {
        if (value < -limit || value > limit) {
            return false;
        }
    }
    return true;
}

// Candidates of zero weight are skipped in the image and bias projections but never in the reset
// projection, matching detector_synapse_count.
framework::Model build_detector_model(const DetectorChannels& channels,
                                      const DetectorMetadata& metadata,
                                      const DetectorWeights& weights,
                                      const DetectorGeometry& geometry) {
    const auto neuron = detector_neuron(static_cast<uint16_t>(metadata.threshold));
    DetectorPopulation population([&neuron](size_t) { return neuron; }, geometry.neurons);
    const core::UID population_uid = population.get_uid();
    const core::UID no_population(false);
    const size_t side = geometry.positions_per_side;
    const size_t positions = geometry.positions;
    const size_t stride = geometry.stride;
    const uint64_t image_synapses = geometry.neurons * kernel_values;

    DeltaProjection image(
        no_population, population_uid,
        [&](size_t i) -> std::optional<DeltaProjection::Synapse> {
            // Candidates run neuron-major: neuron n owns i = n * 108 to n * 108 + 107, and n is
            // detector-major, d * positions + q.
            const size_t n = i / kernel_values;
            const size_t k = i % kernel_values;
            const size_t d = n / positions;
            const size_t q = n % positions;
            const int32_t w = weights.kernels[d * kernel_values + k];
            if (w == 0) {
                return std::nullopt;
            }
            const size_t y = q / side;
            const size_t x = q % side;
            const size_t c = k / 36;
            const size_t ky = (k % 36) / 6;
            const size_t kx = k % 6;
            // The line is a byte index into a channel-planar 3-by-32-by-32 image. With stride 2, q
            // = 15 is row 1, column 1, and k = 40 is channel 1, row 0, column 4, giving (32 + 2) *
            // 32 + 6 = 1094. The largest reachable line is 3071, the last image byte.
            return input_synapse((c * 32 + y * stride + ky) * 32 + x * stride + kx, n,
                                 static_cast<float>(w));
        },
        image_synapses);
    DeltaProjection bias(
        no_population, population_uid,
        [&](size_t i) -> std::optional<DeltaProjection::Synapse> {
            const int32_t b = weights.biases[i / positions];
            if (b == 0) {
                return std::nullopt;
            }
            return input_synapse(0, i, static_cast<float>(b));
        },
        geometry.neurons);
    DeltaProjection reset(
        no_population, population_uid,
        [](size_t i) -> std::optional<DeltaProjection::Synapse> {
            // Every neuron gets one, so this projection holds exactly neurons synapses.
            return input_synapse(0, i, reset_weight);
        },
        geometry.neurons);

    // A throw here happens before anything joins a network, so the built projections are just
    // destroyed.
    check_detector_weight_ranges(weights);

    const core::UID image_uid = image.get_uid();
    const core::UID bias_uid = bias.get_uid();
    const core::UID reset_uid = reset.get_uid();
    framework::Network network;
    network.add_population(std::move(population));
    network.add_projection(std::move(image));
    network.add_projection(std::move(reset));
    network.add_projection(std::move(bias));

    framework::Model model(std::move(network));
    model.add_input_channel(channels.reset, reset_uid);
    model.add_input_channel(channels.image, image_uid);
    model.add_input_channel(channels.bias, bias_uid);
    model.add_output_channel(channels.output, population_uid);
    return model;
}

}  // namespace

// Five whitespace-separated integers are read in field order, and anything after the fifth is
// ignored. A missing file fails the stream just as a bad integer does.
DetectorMetadata read_detector_metadata(const std::filesystem::path& model_dir) {
    std::ifstream in(model_dir / "meta.txt");
    DetectorMetadata metadata;
    in >> metadata.detectors >> metadata.stride >> metadata.threshold >> metadata.classes >>
        metadata.readout_threshold;
    if (!in) {
        throw std::runtime_error("Invalid model metadata");
    }
    return metadata;
}

// The readout threshold is unchecked. The largest stride, 27, leaves a single position, since 26 /
// 27 + 1 = 1.
bool detector_dimensions_in_range(const DetectorMetadata& metadata) {
    return metadata.detectors >= 1 && metadata.detectors <= 10000 && metadata.stride >= 1 &&
           metadata.stride <= 27 && metadata.threshold >= 1 && metadata.threshold <= 65535 &&
           metadata.classes >= 1 && metadata.classes <= 1000;
}

// Example: 8 detectors need exactly 864 kernel values and 8 biases, and a readout weight file of
// any non-zero length refuses the model.
DetectorWeights read_detector_weights(const std::filesystem::path& model_dir,
                                      const DetectorMetadata& metadata) {
    // Nothing is read beyond what the model can use: a kernel and a bias for each detector, no
    // readout weight, and (never used) a readout bias for each class.
    const auto count = static_cast<uint64_t>(metadata.detectors);
    Int32File kernels = read_model_values(model_dir / "det_w.bin", count * kernel_values);
    Int32File biases = read_model_values(model_dir / "det_b.bin", count);
    const Int32File readout_weights = read_model_values(model_dir / "readout_w.bin", 0);
    read_model_values(model_dir / "readout_b.bin", static_cast<uint64_t>(metadata.classes));
    if (kernels.count != count * kernel_values || biases.count != count) {
        throw std::runtime_error("Missing or invalid detector weights/bias");
    }
    if (readout_weights.count != 0) {
        throw std::runtime_error("Detector executable requires detector-only model");
    }
    return {std::move(kernels.values), std::move(biases.values)};
}

void check_detector_weight_ranges(const DetectorWeights& weights) {
    if (!all_within(weights.kernels, kernel_limit)) {
        throw std::runtime_error("Detector weight outside reset proof");
    }
    if (!all_within(weights.biases, bias_limit)) {
        throw std::runtime_error("Detector bias outside reset proof");
    }
}

// Each initialiser reads earlier members, so the declaration order matters. Offsets 0, stride, 2 *
// stride and so on stay at most 26, so a 6-wide kernel ends within 32 pixels: stride 4 gives 7 per
// side, 49 positions and half 3.
DetectorGeometry::DetectorGeometry(int32_t stride_pixels, int32_t detector_count)
    : stride(static_cast<size_t>(stride_pixels)),
      detectors(static_cast<size_t>(detector_count)),
      positions_per_side(26 / stride + 1),
      positions(positions_per_side * positions_per_side),
      half(positions_per_side / 2),
      neurons(static_cast<uint64_t>(detectors) * positions) {}

// With an odd side, the middle row and column fall to the bottom and right. With side 7 and half
// 3, columns 3 to 6 are on the right.
size_t DetectorGeometry::quadrant(size_t position) const {
    const size_t y = position / positions_per_side;
    const size_t x = position % positions_per_side;
    return (x >= half ? 1 : 0) + (y >= half ? 2 : 0);
}

neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> detector_neuron(uint16_t threshold) {
    neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> neuron;
    neuron.is_diff_ = false;
    neuron.is_reset_ = true;
    neuron.leak_rev_ = true;
    neuron.saturate_ = true;
    neuron.do_not_save_ = false;
    neuron.potential_ = 0.0F;
    neuron.activation_threshold_ = threshold;
    neuron.negative_activation_threshold_ = 0;
    neuron.potential_leak_ = 0;
    neuron.potential_reset_value_ = 0;
    return neuron;
}

// Each non-zero kernel value or bias yields one synapse per position, and reset adds one per
// neuron: 101 non-zero values with 4 positions and 8 neurons give 101 * 4 + 8 = 412.
uint64_t detector_synapse_count(const DetectorWeights& weights, const DetectorGeometry& geometry) {
    const auto non_zero = [](const std::vector<int32_t>& values) {
        return static_cast<uint64_t>(
            std::count_if(values.begin(), values.end(), [](int32_t value) { return value != 0; }));
    };
    return (non_zero(weights.kernels) + non_zero(weights.biases)) * geometry.positions +
           geometry.neurons;
}

// channels is declared before model, so it is initialised first and build_detector_model can read
// it.
DetectorModel::DetectorModel(const DetectorMetadata& metadata, const DetectorWeights& weights,
                             const DetectorGeometry& geometry)
    : channels{core::UID(true), core::UID(true), core::UID(true), core::UID(true)},
      model(build_detector_model(channels, metadata, weights, geometry)) {}

// Each list is one step: a byte adds byte / 255 to its accumulator and spikes on reaching 1,
// keeping the remainder. Byte 255 spikes in all ten lists, 0 in none, and 128 in lists 1, 3, 5, 7
// and 9. Accumulators restart at zero on each call.
void RateEncoder::encode(std::span<const uint8_t, image_bytes> image) {
    std::array<float, image_bytes> accumulators{};
    for (core::messaging::SpikeData& list : lists_) {
        list.clear();
    }
    for (core::messaging::SpikeData& list : lists_) {
        for (size_t p = 0; p < image_bytes; ++p) {
            // Single precision on purpose: the spike pattern of each byte value depends on it.
            const float a = static_cast<float>(image[p]) / 255.0F + accumulators[p];
            if (a >= 1.0F) {
                accumulators[p] = a - 1.0F;
                list.push_back(static_cast<uint32_t>(p));
            } else {
                accumulators[p] = a;
            }
        }
    }
}

bool holds_detector_spikes(const core::messaging::SpikeMessage& message) {
    if (message.neuron_indexes_.empty()) {
        return false;
    }
    // Example: send time 43 is step 3 of its window and throws, while 45 is step 5 and passes.
    if (message.header_.send_time_ % detector_window_steps < detector_input_first_step) {
        throw std::runtime_error("Unexpected reset spike");
    }
    return true;
}

void count_detector_spikes(const core::messaging::SpikeMessage& message,
                           const DetectorGeometry& geometry, std::span<int32_t> counts,
                           std::span<int32_t> heat) {
    // Counts sum each detector's spikes per quadrant, while heat sums all detectors per position.
    // With 3 detectors and 49 positions, neuron 130 is detector 2 at position 32 (row 4, column
    // 4), quadrant 3, so counts[11] and heat[32] grow. A bad index throws after earlier neurons
    // were counted.
    for (const uint32_t n : message.neuron_indexes_) {
        if (n >= geometry.neurons) {
            throw std::out_of_range(
                fmt::format("Output neuron index {} out of range 0..{}", n, geometry.neurons - 1));
        }
        const size_t d = n / geometry.positions;
        const size_t q = n % geometry.positions;
        ++counts[geometry.quadrant(q) * geometry.detectors + d];
        ++heat[q];
    }
}

void check_detector_result_names(const std::string& prefix) {
    check_result_name(prefix + "_counts.bin");
    check_result_name(prefix + "_heat.bin");
}

void write_detector_results(const std::string& prefix, std::span<const int32_t> counts,
                            std::span<const int32_t> heat) {
    ResultFiles files;
    files.add(prefix + "_counts.bin", std::as_bytes(counts));
    files.add(prefix + "_heat.bin", std::as_bytes(heat));
    files.commit();
}

}  // namespace ryn::programs
