// The hidden layer: 256 neurons over rows of 800 bounded features, one 72-step window a row,
// writing every neuron's spike count of every row.

#include <ryn/core/population.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>
#include <ryn/framework/network.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend_choice.h"
#include "delta_synapse.h"
#include "int32_file.h"
#include "result_files.h"
#include "single_layer_model.h"

namespace {

using namespace ryn;
using programs::DeltaProjection;

constexpr size_t features = 800;
constexpr size_t hidden_neurons = 256;
constexpr int32_t feature_limit = 640;
// A row's Euclidean norm may not exceed `row_norm_limit`; `check_features` compares the sum of
// squares to avoid a square root.
constexpr double row_norm_squared_limit = 4255969.0;  // 2063^2
constexpr double row_norm_limit = 2063.0;
constexpr int32_t weight_limit = 127;
constexpr int32_t threshold_limit = 65535;
constexpr int64_t reset_exactness_limit = 16777215;  // 2^24 - 1: exact in single precision
// The largest weight magnitude that one input line gives one neuron. A larger bias or reset bound
// is split over several lines.
constexpr int64_t line_weight_limit = 65535;
// Each row gets a window of 72 steps. At step 0 the reset lines fire, and at step 4 the features
// and the bias lines fire. Spikes sent at steps 5 to 68 of the window count for that row.
constexpr uint64_t window_steps = 72;
constexpr uint64_t input_step = 4;
constexpr uint64_t first_counted_step = 5;
constexpr uint64_t last_counted_step = 68;

// A model file, of which at most `max_values` are read.
programs::Int32File read(const std::filesystem::path& path, uint64_t max_values) {
    auto file = programs::read_int32_file(path, "Truncated file", max_values);
    if (!file) {
        throw std::runtime_error("Missing file");
    }
    return std::move(*file);
}

// The feature rows, as many as the machine's memory can take.
std::vector<int32_t> read_features(const std::filesystem::path& path) {
    auto values = programs::read_int32_input(path, "Truncated file");
    if (!values) {
        throw std::runtime_error("Missing file");
    }
    return std::move(*values);
}

// Rounds up: 65535 needs 1 line, 70000 needs (70000 + 65534) / 65535 = 2, and 0 needs none.
int64_t lines_needed(int64_t magnitude) {
    return (magnitude + line_weight_limit - 1) / line_weight_limit;
}

// The threshold cast to uint16_t in `run` is exact, because `check_model` has already kept it
// within 1..65535.
neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> hidden_neuron(uint16_t threshold) {
    neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> neuron;
    neuron.is_diff_ = true;
    neuron.is_reset_ = false;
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

// Each 800-value row must have every value in 0..640 and a sum of squares no greater than 2063^2.
// `run` checks that the size is a multiple of `features` before calling this. The sum is exact in
// double, because it is at most 800 * 640^2.
void check_features(const std::vector<int32_t>& values) {
    for (size_t row_start = 0; row_start < values.size(); row_start += features) {
        double squares = 0.0;
        for (size_t j = row_start; j < row_start + features; ++j) {
            if (values[j] < 0 || values[j] > feature_limit) {
                throw std::runtime_error("Input outside bounds");
            }
            squares += static_cast<double>(values[j]) * values[j];
        }
        if (squares > row_norm_squared_limit) {
            throw std::runtime_error("Input normalization bound violated");
        }
    }
}

// The reset bound of every neuron: above anything its potential can reach in a row.
std::vector<int64_t> check_model(const std::vector<int32_t>& weights,
                                 const std::vector<int32_t>& biases,
                                 const std::vector<int32_t>& thresholds) {
    // Weights are stored by feature, so neuron i's weight for feature j is at j * 256 + i. Since
    // every row's norm is at most 2063, |w·x| <= 2063 * |w|. The bound is that rounded up, plus
    // |bias|, plus 1. For example, one weight of 100 and a bias of -5 give 206300 + 5 + 1 =
    // 206306.
    std::vector<int64_t> reset_bounds(hidden_neurons);
    for (size_t i = 0; i < hidden_neurons; ++i) {
        if (thresholds[i] < 1 || thresholds[i] > threshold_limit) {
            throw std::runtime_error("Invalid threshold");
        }
        double squares = 0.0;
        for (size_t j = 0; j < features; ++j) {
            const int32_t w = weights[j * hidden_neurons + i];
            if (w < -weight_limit || w > weight_limit) {
                throw std::runtime_error("Invalid weight");
            }
            squares += static_cast<double>(w) * w;
        }
        const auto reach = static_cast<int64_t>(std::ceil(row_norm_limit * std::sqrt(squares)));
        reset_bounds[i] = reach + std::abs(static_cast<int64_t>(biases[i])) + 1;
        // Twice the bound must stay within 2^24 - 1, or the neuron is refused.
        if (2 * reset_bounds[i] > reset_exactness_limit) {
            throw std::runtime_error("Reset exactness bound exceeded");
        }
    }
    return reset_bounds;
}

int run(char** argv) {
    // Arguments in order: the feature file, the model folder, the backend name, and the result
    // path.
    const std::filesystem::path model_dir = argv[2];
    const std::vector<int32_t> feature_values = read_features(argv[1]);
    const programs::Int32File weight_file =
        read(model_dir / "hidden_w.bin", features * hidden_neurons);
    const programs::Int32File bias_file = read(model_dir / "hidden_b.bin", hidden_neurons);
    const programs::Int32File threshold_file =
        read(model_dir / "hidden_thresholds.bin", hidden_neurons);
    // An empty feature file, or one whose size is not a multiple of 800, is refused here, and so
    // is any model file with fewer values than expected.
    if (feature_values.empty() || feature_values.size() % features != 0 ||
        weight_file.count != features * hidden_neurons || bias_file.count != hidden_neurons ||
        threshold_file.count != hidden_neurons) {
        throw std::runtime_error("Invalid dimensions");
    }
    const std::vector<int32_t>& weights = weight_file.values;
    const std::vector<int32_t>& biases = bias_file.values;
    const std::vector<int32_t>& thresholds = threshold_file.values;
    const size_t rows = feature_values.size() / features;
    // All bounds are checked before any model is built, so bad input fails early.
    check_features(feature_values);
    const std::vector<int64_t> reset_bounds = check_model(weights, biases, thresholds);

    // Every neuron shares the same bias lines and reset lines, so each count is the largest needed
    // by any neuron.
    int64_t bias_lines = 0;
    int64_t reset_lines = 0;
    for (size_t i = 0; i < hidden_neurons; ++i) {
        bias_lines = std::max(bias_lines, lines_needed(std::abs(static_cast<int64_t>(biases[i]))));
        reset_lines = std::max(reset_lines, lines_needed(reset_bounds[i]));
    }
    const size_t first_bias_line = features;
    const size_t first_reset_line = features + static_cast<size_t>(bias_lines);

    core::Population<neuron_traits::ZorbiLIF> population(
        [&thresholds](size_t i) { return hidden_neuron(static_cast<uint16_t>(thresholds[i])); },
        hidden_neurons);

    std::vector<DeltaProjection::Synapse> synapses;
    for (size_t i = 0; i < hidden_neurons; ++i) {
        for (size_t j = 0; j < features; ++j) {
            // Zero weights get no synapse.
            if (const int32_t w = weights[j * hidden_neurons + i]; w != 0) {
                synapses.push_back(programs::input_synapse(j, i, static_cast<float>(w)));
            }
        }
        // The bias is split into chunks of at most 65535 in magnitude. For example, -70000 over 2
        // lines gives -65535 and then -4465. Once `rest` reaches 0, no further synapses are added.
        // Each bias line fires once per window, so the neuron receives the whole bias.
        int64_t rest = biases[i];
        for (int64_t k = 0; k < bias_lines; ++k) {
            const int64_t chunk = std::clamp(rest, -line_weight_limit, line_weight_limit);
            if (rest != 0) {
                synapses.push_back(
                    programs::input_synapse(first_bias_line + k, i, static_cast<float>(chunk)));
            }
            rest -= chunk;
        }
        // Reset bounds are at least 1, so every chunk is positive. It is negated, so the reset
        // lines pull the potential down by the full bound at step 0 of each window.
        rest = reset_bounds[i];
        for (int64_t k = 0; k < reset_lines; ++k) {
            const int64_t chunk = std::min(rest, line_weight_limit);
            if (rest != 0) {
                synapses.push_back(
                    programs::input_synapse(first_reset_line + k, i, -static_cast<float>(chunk)));
            }
            rest -= chunk;
        }
    }
    // The projection's synapse source reads `synapses` by reference, and the vector stays alive
    // for the rest of `run`.
    programs::SingleLayerModel layer =
        programs::make_single_layer_model(std::move(population), synapses);
    framework::Model& model = layer.model;
    const core::UID& input_channel = layer.input_channel;
    const core::UID& output_channel = layer.output_channel;

    // The backend and the result name are checked before the simulation, so errors in them come
    // before the long run.
    const std::filesystem::path backend_path = programs::backend_plugin_path(argv[3]);
    programs::check_result_name(argv[4]);

    framework::ModelLoader::InputChannelMap generators{
        {input_channel, [&](core::Step s) {
             core::messaging::SpikeData spikes;
             const uint64_t r = s / window_steps;
             const uint64_t w = s % window_steps;
             if (r >= rows) {
                 return spikes;
             }
             if (w == 0) {
                 for (int64_t k = 0; k < reset_lines; ++k) {
                     spikes.push_back(static_cast<uint32_t>(first_reset_line + k));
                 }
             } else if (w == input_step) {
                 // The magnitude of a feature is the number of times its line appears.
                 for (size_t j = 0; j < features; ++j) {
                     // A feature of value v sends its line v times, and a value of 0 sends
                     // nothing. Values are known to be in 0..640 here.
                     spikes.insert(spikes.end(), feature_values[r * features + j],
                                   static_cast<uint32_t>(j));
                 }
                 for (int64_t k = 0; k < bias_lines; ++k) {
                     spikes.push_back(static_cast<uint32_t>(first_bias_line + k));
                 }
             }
             return spikes;
         }}};

    framework::BackendLoader backend_loader;
    // The counts are stored row by row, with 256 per row.
    std::vector<int32_t> counts(rows * hidden_neurons, 0);
    {
        framework::ModelExecutor executor(model, backend_loader.load(backend_path),
                                          std::move(generators));
        const uint64_t steps = window_steps * rows;
        // At each step after the first, this collects the spikes buffered for the previous step,
        // and it keeps running while s < 72 * rows. Each spike counts for the row of its send
        // time, only within window steps 5..68. For example, t = 77 is row 1, window step 5.
        executor.start([&](core::Step s) {
            if (s > 0) {
                const auto& output = executor.get_loader().get_output_channel(output_channel);
                for (const auto& message : output.read_some_from_buffer(s - 1, s - 1)) {
                    const uint64_t t = message.header_.send_time_;
                    const uint64_t r = t / window_steps;
                    const uint64_t w = t % window_steps;
                    if (r >= rows || w < first_counted_step || w > last_counted_step) {
                        continue;
                    }
                    for (const uint32_t n : message.neuron_indexes_) {
                        if (n >= hidden_neurons) {
                            // A neuron index beyond the population is refused instead of being
                            // written outside `counts`.
                            throw std::out_of_range(
                                fmt::format("Output neuron index {} out of range 0..{}", n,
                                            hidden_neurons - 1));
                        }
                        ++counts[r * hidden_neurons + n];
                    }
                }
            }
            return s < steps;
        });
    }
    // The file is written only after the executor's scope has closed. It holds the raw int32
    // counts in the machine's byte order.
    programs::write_result_file(argv[4], std::as_bytes(std::span<const int32_t>(counts)));
    std::cout << "HIDDEN " << rows << " reset_lines " << reset_lines << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed first, so that an interrupt during the run removes the temporary result files.
    ryn::programs::end_cleanly_on_interrupt("");
    try {
        // The usage text is given as the error, so the program prints it and returns 1.
        if (argc != 5) {
            throw std::runtime_error("features.bin modeldir cpu|cuda hidden_counts.bin");
        }
        return run(argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
