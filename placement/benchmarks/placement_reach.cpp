// Places random networks that fit the 16x16 grid, a few of each shape with fixed seeds, and
// prints per shape how many place and why the others are refused, as a Markdown table.
// The placer can leave the parts of a split neuron beyond neuron-state reach of each other;
// this shows how often that refuses a network of a given size, fan-in and delay spread.
// Run: build/benchmarks/bench_placement_reach [networks per shape]   (default 10)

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

// Random shapes take their fan-in from 0..fan_in and their delays from 1..max_delay; layered
// shapes connect every neuron to `fan_in` distinct neurons (or inputs) of the layer before.
struct Shape {
    std::string name;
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
                std::swap(sources[k], sources[std::uniform_int_distribution<size_t>(
                                          k, sources.size() - 1)(random)]);
                snn::testing::Synapse synapse;
                synapse.from_input = layer == 1;
                synapse.source = synapse.from_input ? sources[k] : previous_first + sources[k];
                synapse.target = target;
                synapse.weight = weights[std::uniform_int_distribution<size_t>(
                    0, weights.size() - 1)(random)];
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

// A refusal's kind: the neuron-state reach failure by its short name, anything else whole.
std::string reason_of(const std::string& refusal) {
    if (refusal.find("Can't map intercore ns") != std::string::npos) return "Can't map intercore ns";
    return refusal;
}

std::string delays_of(const Shape& shape) {
    return shape.max_delay == 1 ? "1" : "1-" + std::to_string(shape.max_delay);
}

std::vector<Shape> shapes() {
    std::vector<Shape> all;
    for (size_t neurons : {1024, 4096, 16384}) {
        for (size_t fan_in : {10, 50, 200}) {
            for (uint32_t max_delay : {1u, 70u}) {
                all.push_back({"random", {}, neurons / 4, neurons, fan_in, max_delay});
            }
        }
    }
    for (uint32_t max_delay : {1u, 70u}) {
        all.push_back({"layered", {256, 256, 256, 256, 256}, 0, 1024, 50, max_delay});
    }
    all.push_back({"layered", {784, 1000, 10}, 0, 1010, 1000, 1});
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
    const std::string fan_in =
        shape.fan_in >= shape.layers.front() ? "all of the layer before" : std::to_string(shape.fan_in);
    return "layered " + layers + " | " + std::to_string(shape.neurons) + " | " + fan_in + " | " +
           delays_of(shape);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t networks = argc > 1 ? std::stoul(argv[1]) : 10;
    const auto started = std::chrono::steady_clock::now();
    std::printf("| network | neurons | fan-in | delays | places | refused |\n");
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    std::map<std::string, size_t> reasons;
    size_t total = 0;
    size_t refused_total = 0;
    for (const Shape& shape : shapes()) {
        size_t refused = 0;
        for (uint64_t seed = 1; seed <= networks; ++seed) {
            const std::string refusal = place(make_network(shape, seed));
            if (refusal.empty()) continue;
            ++refused;
            ++reasons[reason_of(refusal)];
        }
        total += networks;
        refused_total += refused;
        std::printf("| %s | %zu | %zu |\n", shape_text(shape).c_str(), networks - refused, refused);
        std::fflush(stdout);
    }
    std::printf("\n%zu of %zu networks refused (seeds 1-%zu per shape); reasons:\n", refused_total,
                total, networks);
    for (const auto& [reason, count] : reasons) std::printf("- %zu: %s\n", count, reason.c_str());
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "%.0f s\n", seconds);
    return 0;
}
