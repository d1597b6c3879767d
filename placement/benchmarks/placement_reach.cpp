// Places random networks that fit the 16x16 grid, a few of each shape with fixed seeds, and
// prints per shape how many place and why the others are refused, as a Markdown table.
// The placer can leave the parts of a split neuron beyond neuron-state reach of each other;
// this shows how often that refuses a network of a given size, fan-in and delay spread.
// Run: build/benchmarks/bench_placement_reach [networks per shape]   (default 10)

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <snn/placer.h>
#include <snn/port_helpers.h>

#include "support/random_lif_network.h"

namespace {

using snn::testing::LifNetwork;

// The placer's refusal of a split neuron whose parts landed beyond neuron-state reach.
constexpr const char* kReachRefusal = "Can't map intercore ns";

// Random shapes take their fan-in from 0..fan_in and their delays from 1..max_delay; layered
// shapes connect every neuron to `fan_in` distinct neurons (or inputs) of the layer before.
struct Shape {
    std::vector<size_t> layers;  // layered: inputs, then every layer's size; random: empty
    size_t inputs = 0;
    size_t neurons = 0;
    size_t fan_in = 0;
    uint32_t max_delay = 1;
};

int16_t random_weight(std::mt19937_64& random) {
    const int magnitude = std::uniform_int_distribution<int>(1, 255)(random);
    return static_cast<int16_t>(std::bernoulli_distribution(0.7)(random) ? magnitude : -magnitude);
}

// Layer k + 1 is fed by layer k (layer 0 being the inputs); the last layer is the output.
// Each neuron draws 1-3 distinct weights, as the random networks do.
LifNetwork make_layered_network(const Shape& shape, uint64_t seed) {
    std::mt19937_64 random(seed);
    LifNetwork network;
    network.inputs = shape.layers.front();
    snn::TestVertex config;
    config.params.ath = 100;
    std::uniform_int_distribution<uint32_t> delay(1, shape.max_delay);
    size_t previous_first = 0;  // first neuron of the previous layer (unused for inputs)
    for (size_t layer = 1; layer < shape.layers.size(); ++layer) {
        const size_t first = network.neurons.size();
        std::vector<size_t> sources(shape.layers[layer - 1]);
        for (size_t k = 0; k < sources.size(); ++k) sources[k] = k;
        for (size_t n = 0; n < shape.layers[layer]; ++n) {
            const size_t target = network.neurons.size();
            network.neurons.push_back(config);
            std::vector<int16_t> weights(std::uniform_int_distribution<int>(1, 3)(random));
            for (int16_t& weight : weights) weight = random_weight(random);
            const size_t fan_in = std::min(shape.fan_in, sources.size());
            for (size_t k = 0; k < fan_in; ++k) {
                std::swap(
                    sources[k],
                    sources[std::uniform_int_distribution<size_t>(k, sources.size() - 1)(random)]);
                snn::testing::Synapse synapse;
                synapse.from_input = layer == 1;
                synapse.source = synapse.from_input ? sources[k] : previous_first + sources[k];
                synapse.target = target;
                synapse.weight =
                    weights[std::uniform_int_distribution<size_t>(0, weights.size() - 1)(random)];
                synapse.delay = delay(random);
                network.synapses.push_back(synapse);
            }
        }
        previous_first = first;
    }
    for (size_t n = previous_first; n < network.neurons.size(); ++n) network.outputs.push_back(n);
    return network;
}

LifNetwork make_network(const Shape& shape, uint64_t seed) {
    if (!shape.layers.empty()) return make_layered_network(shape, seed);
    return snn::testing::make_random_network(
        {seed, shape.inputs, shape.neurons, 1, shape.fan_in, shape.max_delay});
}

// The Zorbi plug-in's placement: a plain 16x16 grid and the golden-model device's port
// (columns 0-3 of the north edge). Returns the refusal, or an empty text when it placed.
std::string place(const LifNetwork& network) {
    snn::Placer placer(16, 16, snn::core_grid_type::plain);
    placer.init_logger("logs");
    placer.logger()->set_level(spdlog::level::off);
    try {
        placer.place(snn::testing::to_placement_graph(network), snn::length_ports_gen({{0, 4}}));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

std::string delays_of(const Shape& shape) {
    return shape.max_delay == 1 ? "1" : "1-" + std::to_string(shape.max_delay);
}

// Every shape fits the grid's 256 cores: larger fan-ins of 4,096 and 16,384 neurons need more.
std::vector<Shape> shapes() {
    const std::vector<std::pair<size_t, std::vector<size_t>>> fan_ins{
        {1024, {10, 50, 200}}, {4096, {10, 50}}, {16384, {10}}};
    std::vector<Shape> all;
    for (const auto& [neurons, fan_in_list] : fan_ins) {
        for (size_t fan_in : fan_in_list) {
            for (uint32_t max_delay : {1u, 70u}) {
                all.push_back({{}, neurons / 4, neurons, fan_in, max_delay});
            }
        }
    }
    for (uint32_t max_delay : {1u, 70u}) {
        all.push_back({{256, 256, 256, 256, 256}, 0, 1024, 50, max_delay});
    }
    all.push_back({{784, 1000, 10}, 0, 1010, 1000, 1});
    return all;
}

std::string shape_text(const Shape& shape) {
    if (shape.layers.empty()) {
        return "random, " + std::to_string(shape.inputs) + " inputs | " +
               std::to_string(shape.neurons) + " | 0-" + std::to_string(shape.fan_in) + " | " +
               delays_of(shape);
    }
    std::string layers;
    for (size_t size : shape.layers) layers += (layers.empty() ? "" : "-") + std::to_string(size);
    const std::string fan_in = shape.fan_in >= shape.layers.front() ? "all of the layer before"
                                                                    : std::to_string(shape.fan_in);
    return "layered " + layers + " | " + std::to_string(shape.neurons) + " | " + fan_in + " | " +
           delays_of(shape);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t networks = argc > 1 ? std::stoul(argv[1]) : 10;
    std::printf("| network | neurons | fan-in | delays | places | refused: %s | refused: other |\n",
                kReachRefusal);
    std::printf("| --- | --- | --- | --- | --- | --- | --- |\n");
    std::map<std::string, size_t> other_reasons;
    for (const Shape& shape : shapes()) {
        const auto started = std::chrono::steady_clock::now();
        size_t placed = 0;
        size_t out_of_reach = 0;
        for (uint64_t seed = 1; seed <= networks; ++seed) {
            const std::string refusal = place(make_network(shape, seed));
            if (refusal.empty()) {
                ++placed;
            } else if (refusal.find(kReachRefusal) != std::string::npos) {
                ++out_of_reach;
            } else {
                ++other_reasons[refusal];
            }
        }
        std::printf("| %s | %zu | %zu | %zu |\n", shape_text(shape).c_str(), placed, out_of_reach,
                    networks - placed - out_of_reach);
        std::fflush(stdout);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "%s: %.1f s\n", shape_text(shape).c_str(), seconds.count());
    }
    std::printf("\nSeeds 1-%zu for every shape.", networks);
    if (other_reasons.empty()) std::printf(" No other refusal.");
    std::printf("\n");
    for (const auto& [reason, count] : other_reasons)
        std::printf("- %zu: %s\n", count, reason.c_str());
    return 0;
}
