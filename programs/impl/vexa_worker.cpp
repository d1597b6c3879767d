// The long-running detector: builds the detector network once and serves one image per request
// read from standard input, announcing each finished image with a "RESULT " line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ryn/core/log_to_standard_error.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector_core.h"
#include "huge_page_heap.h"
#include "request_memory.h"
#include "result_files.h"

namespace {

using namespace ryn;
using programs::detector_window_steps;
using programs::image_bytes;

// What the generators and the run predicate share; the first of them called for a step does the
// step's work.
class Worker {
public:
    // counts_ holds four counters per detector and heat_ one per position; both are sized once
    // here and reused for every image, so the worker keeps a single image's results at a time.
    Worker(const programs::DetectorGeometry& geometry, const core::UID& output_channel)
        : geometry_(geometry),
          output_channel_(output_channel),
          counts_(4 * geometry.detectors, 0),
          heat_(geometry.positions, 0) {}

    // Must be called before executor.start: every step after step 0 reads the output channel
    // through executor_ in count_previous_step.
    void set_executor(framework::ModelExecutor& executor) { executor_ = &executor; }
    bool done() const { return done_; }

    // Per step: first count the previous step's output, then, only at a window start, announce the
    // finished image and read the next request. Counting first matters: at step W (one window),
    // step W-1 is counted before the files are written, so the whole window 0..W-1 is in the
    // result.
    void handle_step(core::Step s) {
        // The three generators and the run predicate all call this with the same step; only the
        // first call does the work, so output is never counted twice.
        if (s == last_handled_step_) {
            return;
        }
        last_handled_step_ = s;
        if (s > 0) {
            count_previous_step(s - 1);
        }
        // Steps inside a window need only the counting above.
        if (s % detector_window_steps != 0) {
            return;
        }
        if (s > 0) {
            announce_image();
        }
        std::string image_path;
        std::string prefix;
        // A request is two whitespace-separated words, an image path and a result prefix, so
        // neither can contain spaces. End of input, or a failed read, sets done_. The generators
        // then send nothing and the run predicate stops the executor.
        if (!(std::cin >> image_path >> prefix)) {
            done_ = true;
            return;
        }
        // The prefix is checked before it replaces prefix_ and before the image is read.
        programs::check_detector_result_names(prefix);
        prefix_ = std::move(prefix);
        load_image(image_path);
    }

    // Spikes are sent only in the input part of each window. The image is encoded once, at the
    // first input step, and each later step lists the encoder's spikes for its offset. This works
    // because the calling generator runs handle_step first, so image_ already holds the new
    // request's image.
    core::messaging::SpikeData image_spikes(core::Step s) {
        const uint64_t w = s % detector_window_steps;
        if (w < programs::detector_input_first_step || w >= programs::detector_input_end_step) {
            return {};
        }
        if (w == programs::detector_input_first_step) {
            encoder_.encode(image_);
        }
        return encoder_.list(w - programs::detector_input_first_step);
    }

private:
    // Only messages stamped with step t are read; messages that fail holds_detector_spikes are
    // skipped.
    void count_previous_step(core::Step t) {
        auto& output = executor_->get_loader().get_output_channel(output_channel_);
        for (const auto& message : output.read_some_from_buffer(t, t)) {
            if (programs::holds_detector_spikes(message)) {
                programs::count_detector_spikes(message, geometry_, counts_, heat_);
            }
        }
        // Counted messages are never read again; a worker that serves for days must not keep them.
        output.drop_messages_before(t + 1);
    }

    // The files are written before the RESULT line, so a reader that acts on the line finds them
    // in place. Flushing makes the line visible at once through a pipe.
    void announce_image() {
        programs::write_detector_results(prefix_, counts_, heat_);
        std::cout << "RESULT " << prefix_ << '\n' << std::flush;
    }

    // Only a regular file is an image. Its size is taken before it is opened, which refuses
    // anything else (a pipe, a device) with the file system's error, and opening does not wait,
    // so that a pipe put in its place meanwhile cannot hold the worker up either.
    void load_image(const std::filesystem::path& path) {
        // file_size throws for a missing path.
        if (std::filesystem::file_size(path) != image_bytes) {
            throw std::runtime_error("Worker image size");
        }
        // O_CLOEXEC keeps the descriptor out of any child process.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            throw std::runtime_error("Worker image read");
        }
        struct stat status {};
        // The path could have been replaced between file_size and open, so the opened file itself
        // must be regular and exactly image_bytes long.
        const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                             status.st_size == static_cast<off_t>(image_bytes);
        size_t done = 0;
        // Short reads continue from where they stopped and EINTR is retried. End of file or
        // another error leaves done short, which is reported after the descriptor is closed.
        while (regular && done < image_bytes) {
            const ssize_t got = ::read(descriptor, image_.data() + done, image_bytes - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        ::close(descriptor);
        if (!regular) {
            throw std::runtime_error("Worker image size");
        }
        if (done != image_bytes) {
            throw std::runtime_error("Worker image read");
        }
        // Zeroed only after a successful load; the previous image's counts were already written by
        // announce_image.
        std::fill(counts_.begin(), counts_.end(), 0);
        std::fill(heat_.begin(), heat_.end(), 0);
    }

    const programs::DetectorGeometry& geometry_;
    const core::UID output_channel_;
    // Starts at the largest step so that step 0 is not taken as already handled.
    core::Step last_handled_step_ = std::numeric_limits<core::Step>::max();
    bool done_ = false;
    std::string prefix_;
    std::array<uint8_t, image_bytes> image_{};
    std::vector<int32_t> counts_;
    std::vector<int32_t> heat_;
    programs::RateEncoder encoder_;
    framework::ModelExecutor* executor_ = nullptr;
};

// argv[1] is the model folder and argv[2] the backend plug-in. The request size covers one image's
// counters, since the worker keeps no more than one.
int run(char** argv) {
    const std::filesystem::path model_dir = argv[1];
    const std::filesystem::path backend_path = argv[2];

    const programs::DetectorMetadata metadata = programs::read_detector_metadata(model_dir);
    if (!programs::detector_dimensions_in_range(metadata)) {
        throw std::runtime_error("Invalid model dimensions, threshold or image count");
    }
    const programs::DetectorGeometry geometry(metadata.stride, metadata.detectors);
    const programs::DetectorWeights weights = programs::read_detector_weights(model_dir, metadata);
    const programs::RequestSize request{programs::detector_synapse_count(weights, geometry),
                                        geometry.neurons,
                                        4 * geometry.detectors + geometry.positions};
    // Memory is checked before the huge-page heap is reserved and the network is built.
    programs::check_request_memory(request);
    programs::reserve_huge_page_heap(programs::request_memory(request));
    programs::DetectorModel detector(metadata, weights, geometry);

    Worker worker(geometry, detector.channels.output);
    // Sends a spike to index 0 at each window start while requests remain.
    framework::io::input::DataGenerator reset_generator = [&worker](core::Step s) {
        worker.handle_step(s);
        return (!worker.done() && s % detector_window_steps == 0) ? core::messaging::SpikeData{0}
                                                                  : core::messaging::SpikeData{};
    };
    // Sends a spike to index 0 in each step of the input part of a window.
    framework::io::input::DataGenerator bias_generator = [&worker](core::Step s) {
        worker.handle_step(s);
        const uint64_t w = s % detector_window_steps;
        return (!worker.done() && w >= programs::detector_input_first_step &&
                w < programs::detector_input_end_step)
                   ? core::messaging::SpikeData{0}
                   : core::messaging::SpikeData{};
    };
    framework::io::input::DataGenerator image_generator = [&worker](core::Step s) {
        worker.handle_step(s);
        return worker.done() ? core::messaging::SpikeData{} : worker.image_spikes(s);
    };
    framework::ModelLoader::InputChannelMap generators{
        {detector.channels.image, std::move(image_generator)},
        {detector.channels.bias, std::move(bias_generator)},
        {detector.channels.reset, std::move(reset_generator)}};

    framework::BackendLoader backend_loader;
    framework::ModelExecutor executor(detector.model, backend_loader.load(backend_path),
                                      std::move(generators));
    worker.set_executor(executor);
    // Also calls handle_step, so a step is handled even if no generator runs for it. Running stops
    // once standard input is exhausted.
    executor.start([&worker](core::Step s) {
        worker.handle_step(s);
        return !worker.done();
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vexa_worker <model_dir> <backend.so>\n";
        return 1;
    }
    // Standard output carries the worker's protocol; log lines go to standard error.
    ryn::core::log_to_standard_error();
    // Uses the same prefix as the error line below, so a reader can find both with one prefix.
    ryn::programs::end_cleanly_on_interrupt("VEXA_WORKER_ERROR ");
    try {
        return run(argv);
    } catch (const std::exception& error) {
        // Flushed so the error line is out before the process exits with status 1.
        std::cerr << "VEXA_WORKER_ERROR " << error.what() << '\n' << std::flush;
        return 1;
    }
}
