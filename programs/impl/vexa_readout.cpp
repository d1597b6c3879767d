// The readout: two neurons, "cat" and "dog", over rows of counts, one step a row, writing both
// neurons' spike counts and the prediction of every row as CSV.

#include <ryn/core/population.h>
#include <ryn/framework/backend_loader.h>
#include <ryn/framework/model_executor.h>
#include <ryn/framework/network.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <sstream>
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

// The weighted sum of any accepted row must stay within this bound in magnitude, so the neuron's
// potential stays an exact integer in single precision.
constexpr int64_t exact_integer_limit = 16777215;  // 2^24 - 1: exact in single precision
constexpr int64_t line_weight_limit = 65535;
constexpr size_t readout_neurons = 2;  // 0 "cat", 1 "dog"

// Weight limit and count cap of the two accepted row widths.
struct RowKind {
    size_t width;
    int32_t weight_limit;
    int32_t count_cap;
};
constexpr RowKind detector_rows{800, 31, 640};
constexpr RowKind hidden_rows{256, 127, 64};

// A model file, of which at most `max_values` are read.
programs::Int32File read(const std::filesystem::path& path, uint64_t max_values) {
    auto file = programs::read_int32_file(path, "Truncated file", max_values);
    if (!file) {
        throw std::runtime_error("Missing file " + path.string());
    }
    return std::move(*file);
}

// The count rows, as many as the machine's memory can take.
std::vector<int32_t> read_counts(const std::filesystem::path& path) {
    auto values = programs::read_int32_input(path, "Truncated file");
    if (!values) {
        throw std::runtime_error("Missing file " + path.string());
    }
    return std::move(*values);
}

neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> readout_neuron() {
    neuron_traits::neuron_parameters<neuron_traits::ZorbiLIF> neuron;
    neuron.is_diff_ = false;
    neuron.is_reset_ = true;
    neuron.leak_rev_ = true;
    neuron.saturate_ = true;
    neuron.do_not_save_ = true;
    neuron.potential_ = 0.0F;
    neuron.activation_threshold_ = 1;
    neuron.negative_activation_threshold_ = 0;
    neuron.potential_leak_ = 0;
    neuron.potential_reset_value_ = 0;
    return neuron;
}

// One CSV line per row. The prediction is 1 when the "dog" count is higher and 0 otherwise, ties
// included. For example, cat 2 and dog 3 give "r,2,3,1".
void write_results(const std::filesystem::path& path, const std::vector<int32_t>& results) {
    std::ostringstream out;
    out << "row,cat,dog,prediction\n";
    for (size_t r = 0; r < results.size() / readout_neurons; ++r) {
        const int32_t cat = results[2 * r];
        const int32_t dog = results[2 * r + 1];
        out << r << ',' << cat << ',' << dog << ',' << (cat < dog ? 1 : 0) << '\n';
    }
    const std::string text = std::move(out).str();
    programs::write_result_file(path, std::as_bytes(std::span(text)));
}

int run(char** argv) {
    const std::filesystem::path model_dir = argv[2];
    const std::vector<int32_t> counts = read_counts(argv[1]);
    // At most 800 weights are read. Exactly 800 selects detector rows, exactly 256 selects hidden
    // rows, and any other count is refused below.
    const programs::Int32File weight_file = read(model_dir / "weights.bin", detector_rows.width);
    const programs::Int32File bias_file = read(model_dir / "bias.bin", 1);
    const RowKind* kind = weight_file.count == detector_rows.width ? &detector_rows
                          : weight_file.count == hidden_rows.width ? &hidden_rows
                                                                   : nullptr;
    if (kind == nullptr || counts.empty() || counts.size() % kind->width != 0 ||
        bias_file.count != 1) {
        throw std::runtime_error("Invalid dimensions");
    }
    const std::vector<int32_t>& weights = weight_file.values;
    const std::vector<int32_t>& bias_values = bias_file.values;
    const size_t width = kind->width;
    const int64_t bias = bias_values[0];

    // The bound is |bias| + cap * sum of |w|, the largest weighted sum magnitude that any row of
    // in-range counts can produce. For example, 800 weights of 31 with a cap of 640 give 15872000
    // + |bias|.
    int64_t bound = std::abs(bias);
    for (const int32_t w : weights) {
        if (w < -kind->weight_limit || w > kind->weight_limit) {
            throw std::runtime_error("Invalid weight");
        }
        bound += static_cast<int64_t>(kind->count_cap) * std::abs(static_cast<int64_t>(w));
    }
    if (bound > exact_integer_limit) {
        throw std::runtime_error("Exact integer bound exceeded");
    }
    // Counts are checked only after the weights pass, since the cap depends on the row kind.
    for (const int32_t c : counts) {
        if (c < 0 || c > kind->count_cap) {
            throw std::runtime_error("Invalid count");
        }
    }
    // `rows` is at least 1, because an empty count file was refused above.
    const size_t rows = counts.size() / width;

    // The bias is split into chunks of at most 65535 in magnitude: 100000 becomes 65535 and then
    // 34465. A zero bias makes no chunks. The bound check above limits the bias to 16777215, which
    // is at most 257 chunks.
    std::vector<int64_t> bias_chunks;
    for (int64_t rest = bias; rest != 0;) {
        bias_chunks.push_back(std::clamp(rest, -line_weight_limit, line_weight_limit));
        rest -= bias_chunks.back();
    }
    core::Population<neuron_traits::ZorbiLIF> population([](size_t) { return readout_neuron(); },
                                                         readout_neurons);
    // "dog" takes the model's weights, "cat" their negation.
    std::vector<DeltaProjection::Synapse> synapses;
    for (size_t target = 0; target < readout_neurons; ++target) {
        for (size_t line = 0; line < width + bias_chunks.size(); ++line) {
            int64_t value = line < width ? weights[line] : bias_chunks[line - width];
            if (target == 0) {
                value = -value;
            }
            if (value != 0) {
                synapses.push_back(
                    programs::input_synapse(line, target, static_cast<float>(value)));
            }
        }
    }
    programs::SingleLayerModel layer =
        programs::make_single_layer_model(std::move(population), synapses);
    framework::Model& model = layer.model;
    const core::UID& input_channel = layer.input_channel;
    const core::UID& output_channel = layer.output_channel;

    const std::filesystem::path backend_path = programs::backend_plugin_path(argv[3]);
    programs::check_result_name(argv[4]);

    framework::ModelLoader::InputChannelMap generators{
        {input_channel, [&](core::Step s) {
             core::messaging::SpikeData spikes;
             if (s >= rows) {
                 return spikes;
             }
             // A count is the number of times its line appears.
             for (size_t j = 0; j < width; ++j) {
                 if (weights[j] != 0) {
                     spikes.insert(spikes.end(), counts[s * width + j], static_cast<uint32_t>(j));
                 }
             }
             for (size_t k = 0; k < bias_chunks.size(); ++k) {
                 spikes.push_back(static_cast<uint32_t>(width + k));
             }
             return spikes;
         }}};

    framework::BackendLoader backend_loader;
    std::vector<int32_t> results(readout_neurons * rows, 0);
    {
        framework::ModelExecutor executor(model, backend_loader.load(backend_path),
                                          std::move(generators));
        // The run continues two steps past the last row, so that the last row's spikes, stamped
        // `rows`, reach the buffer read below.
        executor.start([rows](core::Step s) { return s < rows + 2; });
        const auto& output = executor.get_loader().get_output_channel(output_channel);
        // The spikes caused by the row presented at step r are stamped r + 1.
        for (const auto& message : output.read_some_from_buffer(0, rows + 1)) {
            const uint64_t t = message.header_.send_time_;
            // A stamp of 0 is tested first, so `t - 1` cannot wrap around. Stamps past the last
            // row are ignored.
            if (t == 0 || t - 1 >= rows) {
                continue;
            }
            for (const uint32_t n : message.neuron_indexes_) {
                if (n >= readout_neurons) {
                    throw std::out_of_range(fmt::format("Output neuron index {} out of range 0..{}",
                                                        n, readout_neurons - 1));
                }
                // Row t - 1 holds two counts: index 0 for "cat" and index 1 for "dog".
                ++results[(t - 1) * readout_neurons + n];
            }
        }
    }
    // The results are written after the executor's scope has closed, through `write_result_file`,
    // so the CSV file appears whole or not at all.
    write_results(argv[4], results);
    std::cout << "READOUT " << rows << " bound " << bound << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before any work, so that an interrupt removes this run's temporary result files.
    ryn::programs::end_cleanly_on_interrupt("");
    try {
        // A wrong argument count prints this usage text as the error and returns 1.
        if (argc != 5) {
            throw std::runtime_error("counts.bin modeldir cpu|cuda results.csv");
        }
        return run(argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
