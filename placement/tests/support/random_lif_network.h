#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <snn/snn_placer_utils.h>
#include <snn/zorbi_graph.h>

namespace snn::testing {

// Shape of a random network: inputs and neurons are split into `components` groups that share
// no synapse, so the placer meets several unconnected parts.
struct RandomNetworkShape {
    uint64_t seed = 1;
    size_t inputs = 10;
    size_t neurons = 10;
    size_t components = 1;
    size_t max_fan_in = 10;
    uint32_t max_delay = 70;
};

struct Synapse {
    bool from_input = false;
    size_t source = 0;  // input index or neuron index
    size_t target = 0;  // neuron index
    int16_t weight = 0;
    uint32_t delay = 1;
};

// Neurons with random flags and parameters, each fed by 1-3 distinct weights.
struct LifNetwork {
    size_t inputs = 0;
    std::vector<TestVertex> neurons;
    std::vector<Synapse> synapses;
    std::vector<size_t> outputs;  // the neuron of each output id
};

LifNetwork make_random_network(const RandomNetworkShape& shape);

// Input k becomes input spike id k, output k output spike id k.
ZorbiGraph to_placement_graph(const LifNetwork& network);

// Random input ids of one step, each input spiking with probability `rate`.
std::vector<size_t> random_input_ids(size_t inputs, double rate, uint64_t seed);

// The processor's neuron rule run directly on the unplaced network, one tick per step: an input
// posted before tick k with delay d acts in tick k + d, a neuron spiking in tick t acts on its
// targets in tick t + 1 + d.
class ReferenceSimulation {
public:
    explicit ReferenceSimulation(const LifNetwork& network);

    // Output ids that spiked in this tick, ascending.
    std::vector<size_t> step(const std::vector<size_t>& input_ids);

private:
    static constexpr size_t ring = 128;

    struct Edge {
        size_t target;
        int32_t weight;
        uint32_t delay;
    };

    void schedule_(const std::vector<Edge>& edges, size_t first_tick);

    const LifNetwork& network_;
    std::vector<std::vector<Edge>> input_edges_;
    std::vector<std::vector<Edge>> neuron_edges_;
    std::vector<int16_t> state_;
    std::vector<std::vector<int32_t>> pending_;  // ring of per-neuron synaptic sums by tick
    std::vector<int64_t> output_of_neuron_;
    size_t tick_ = 0;
};

}  // namespace snn::testing
