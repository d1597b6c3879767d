// The batch detector: counts the detector spikes of a range of images, by image, quadrant and
// kernel, and the spike positions of each image.

#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "decimal_argument.h"
#include "detector_core.h"
#include "huge_page_heap.h"
#include "request_memory.h"
#include "result_files.h"

namespace {

using namespace ryn;
using programs::detector_window_steps;
using programs::image_bytes;

// Upper bound on images per run; run also rejects a count of zero.
constexpr uint64_t max_image_count = 100000;

// The file must hold a whole number of images. The range test is written as images - first < count
// so that first + count cannot overflow. For example, with 10 images, first 8 and count 3, 10 - 8
// = 2 < 3, so the request is refused.
std::vector<uint8_t> read_image_range(const std::filesystem::path& path, uint64_t first,
                                      uint64_t count) {
    const uintmax_t size = std::filesystem::file_size(path);
    const uint64_t images = size / image_bytes;
    if (size % image_bytes != 0 || first > images || images - first < count) {
        throw std::runtime_error("Invalid or out-of-range image file request");
    }
    // Both products fit: the range lies inside a file of the size just taken.
    std::vector<uint8_t> bytes(count * image_bytes);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(first * image_bytes));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Fails if the stream failed or fewer bytes than requested were read.
    if (!in || static_cast<size_t>(in.gcount()) != bytes.size()) {
        throw std::runtime_error("Input file does not contain the requested image range");
    }
    return bytes;
}

// A prefix without a folder, such as "out", has an empty parent and is checked against ".";
// "results/run1" is checked against "results".
void check_output_directory(const std::string& out_prefix) {
    std::filesystem::path directory = std::filesystem::path(out_prefix).parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    if (!std::filesystem::is_directory(directory)) {
        throw std::runtime_error("Output directory does not exist");
    }
}

int run(char** argv) {
    const std::filesystem::path image_path = argv[1];
    // first may be any 64-bit value; read_image_range bounds it against the file.
    const uint64_t first = programs::decimal_argument(argv[2], "first", 0, UINT64_MAX);
    const uint64_t count = programs::decimal_argument(argv[3], "count", 0, UINT64_MAX);
    const std::filesystem::path model_dir = argv[4];
    const std::filesystem::path backend_path = argv[5];
    const std::string out_prefix = argv[6];

    const programs::DetectorMetadata metadata = programs::read_detector_metadata(model_dir);
    if (!programs::detector_dimensions_in_range(metadata) || count < 1 || count > max_image_count) {
        throw std::runtime_error("Invalid model dimensions, threshold or image count");
    }
    const programs::DetectorGeometry geometry(metadata.stride, metadata.detectors);
    const programs::DetectorWeights weights = programs::read_detector_weights(model_dir, metadata);
    // Images are read and the output folder checked before the network is built, so a bad request
    // fails early.
    const std::vector<uint8_t> images = read_image_range(image_path, first, count);
    check_output_directory(out_prefix);
    programs::check_detector_result_names(out_prefix);
    // All images' counters are kept until the end, so the counter part scales with count.
    const programs::RequestSize request{programs::detector_synapse_count(weights, geometry),
                                        geometry.neurons,
                                        count * (4 * geometry.detectors + geometry.positions)};
    programs::check_request_memory(request);
    programs::reserve_huge_page_heap(programs::request_memory(request));

    programs::DetectorModel detector(metadata, weights, geometry);

    // One window per image: with count 3, steps covers three windows.
    const uint64_t steps = detector_window_steps * count;
    programs::RateEncoder encoder;
    // Image j's counters start at j * 4 * detectors, and its positions at j * positions.
    std::vector<int32_t> counts(count * 4 * geometry.detectors, 0);
    std::vector<int32_t> heat(count * geometry.positions, 0);

    framework::io::input::DataGenerator reset_generator = [steps](core::Step s) {
        return (s < steps && s % detector_window_steps == 0) ? core::messaging::SpikeData{0}
                                                             : core::messaging::SpikeData{};
    };
    framework::io::input::DataGenerator bias_generator = [steps](core::Step s) {
        const uint64_t w = s % detector_window_steps;
        return (s < steps && w >= programs::detector_input_first_step &&
                w < programs::detector_input_end_step)
                   ? core::messaging::SpikeData{0}
                   : core::messaging::SpikeData{};
    };
    // j is the image whose window holds step s. At the first input step of window j, image j's
    // bytes are encoded; for example, s = 2W + first input step encodes image 2.
    framework::io::input::DataGenerator image_generator = [&](core::Step s) {
        const uint64_t j = s / detector_window_steps;
        const uint64_t w = s % detector_window_steps;
        if (j >= count || w < programs::detector_input_first_step ||
            w >= programs::detector_input_end_step) {
            return core::messaging::SpikeData{};
        }
        if (w == programs::detector_input_first_step) {
            encoder.encode(std::span<const uint8_t, image_bytes>(images.data() + j * image_bytes,
                                                                 image_bytes));
        }
        return encoder.list(w - programs::detector_input_first_step);
    };
    framework::ModelLoader::InputChannelMap generators{
        {detector.channels.image, std::move(image_generator)},
        {detector.channels.bias, std::move(bias_generator)},
        {detector.channels.reset, std::move(reset_generator)}};

    framework::BackendLoader backend_loader;
    std::chrono::steady_clock::time_point start_time;
    {
        framework::ModelExecutor executor(detector.model, backend_loader.load(backend_path),
                                          std::move(generators));
        framework::io::output::OutputChannel& output =
            executor.get_loader().get_output_channel(detector.channels.output);
        start_time = std::chrono::steady_clock::now();
        // Each step counts the messages of step s - 1 and assigns each to an image by its send
        // time divided by the window length. Messages of images past count, or not holding
        // detector spikes, are skipped. Returning s < steps still lets step steps count step steps
        // - 1, so the last window is complete.
        executor.start([&](core::Step s) {
            if (s > 0) {
                for (const auto& message : output.read_some_from_buffer(s - 1, s - 1)) {
                    const uint64_t j = message.header_.send_time_ / detector_window_steps;
                    if (j >= count || !programs::holds_detector_spikes(message)) {
                        continue;
                    }
                    programs::count_detector_spikes(
                        message, geometry,
                        std::span<int32_t>(counts).subspan(j * 4 * geometry.detectors,
                                                           4 * geometry.detectors),
                        std::span<int32_t>(heat).subspan(j * geometry.positions,
                                                         geometry.positions));
                }
            }
            return s < steps;
        });
    }
    programs::write_detector_results(out_prefix, counts, heat);
    // The time covers running the network and writing the results, not building or loading it.
    const auto elapsed = std::chrono::steady_clock::now() - start_time;
    const double seconds =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
        1e9;
    // first + count - 1 is the last image index; count is at least 1 here.
    std::cout << "images " << first << ".." << first + count - 1 << ", " << seconds << " s"
              << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: zorbi_infer <images.bin> <first> <count> <model_dir> <backend.so> "
                     "<out_prefix>\n";
        return 1;
    }
    ryn::programs::end_cleanly_on_interrupt("zorbi_infer: ");
    try {
        return run(argv);
    } catch (const std::exception& error) {
        std::cerr << "zorbi_infer: " << error.what() << '\n';
        return 1;
    }
}
