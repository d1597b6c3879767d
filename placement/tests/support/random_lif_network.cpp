/*
 * Builds seeded random spiking networks for placement tests, turns them into a placement graph,
 * and simulates them tick by tick without placement as a reference. make_random_network draws
 * everything from one generator seeded by the shape, so a seed always yields the same network.
 * to_placement_graph creates input vertices before neuron vertices, in index order.
 * ReferenceSimulation keeps per-neuron state and a ring of future synaptic sums; schedule_ fills
 * the ring, and each step call consumes one tick of it.
 */
#include "random_lif_network.h"

#include <algorithm>
#include <random>

namespace snn::testing {

namespace {

// Keeps the low 16 bits as a two's complement value, so sums past the int16 range wrap instead of
// saturating: 40000 becomes 40000 - 65536 = -25536.
int16_t wrap(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// The neuron rule of the processor for one tick; true when threshold A fired.
bool update_neuron(const TestVertex& config, int16_t& state, int32_t synaptic_input) {
    const PredefineNeuronFlags& flags = config.flags;
    const PredefineNeuronParams& params = config.params;
    // With do_not_save each tick starts from reset_value, and the state is never written back.
    int32_t v = flags.do_not_save ? wrap(params.reset_value) : state;
    v = wrap(v + synaptic_input);
    // With leak_rev a negative potential has the leak subtracted instead of added, so leak 2 moves
    // -10 to -12 but 10 to 12.
    v = wrap(flags.leak_rev && v < 0 ? v - params.leak : v + params.leak);
    bool spiked = false;
    // test_b records whether threshold B may still act this tick. Firing with is_reset, or firing
    // with neither is_reset nor is_diff, skips it.
    bool test_b = true;
    if (v >= static_cast<int32_t>(params.ath)) {
        spiked = true;
        if (flags.is_reset) {
            v = wrap(params.reset_value);
            test_b = false;
        } else if (flags.is_diff) {
            // Subtractive reset keeps the overshoot: ath 100 and v 130 leave 30, and threshold B
            // is still checked.
            v = wrap(v - params.ath);
        } else {
            test_b = false;
        }
    }
    // Below -bth the first matching flag wins: saturate clamps to -bth, is_reset jumps to
    // -reset_value, and is_diff adds bth back. With none set, the value stays where it is.
    if (test_b && v < -static_cast<int32_t>(params.bth)) {
        if (flags.saturate) {
            v = wrap(-static_cast<int32_t>(params.bth));
        } else if (flags.is_reset) {
            v = wrap(-static_cast<int32_t>(params.reset_value));
        } else if (flags.is_diff) {
            v = wrap(v + params.bth);
        }
    }
    if (!flags.do_not_save) state = static_cast<int16_t>(v);
    return spiked;
}

TestVertex random_config(std::mt19937_64& random) {
    std::bernoulli_distribution half(0.5);
    std::bernoulli_distribution rare(0.2);
    TestVertex config;
    // Braced initialisers are evaluated left to right, so for a given seed the draws fill the flag
    // fields in declaration order; only the last field has probability 0.2.
    config.flags = {half(random), half(random), half(random), half(random), rare(random)};
    config.params.leak = static_cast<int16_t>(std::uniform_int_distribution<int>(-3, 3)(random));
    // ath is at least 1, so a potential of 0 never fires.
    config.params.ath = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 500)(random));
    config.params.bth = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 600)(random));
    config.params.reset_value =
        static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 40)(random));
    return config;
}

int16_t random_weight(std::mt19937_64& random) {
    const int magnitude = std::uniform_int_distribution<int>(1, 255)(random);
    // The magnitude 1-255 is never zero, and about 70% of weights are positive.
    return static_cast<int16_t>(std::bernoulli_distribution(0.7)(random) ? magnitude : -magnitude);
}

}  // namespace

LifNetwork make_random_network(const RandomNetworkShape& shape) {
    std::mt19937_64 random(shape.seed);
    LifNetwork network;
    network.inputs = shape.inputs;
    for (size_t n = 0; n < shape.neurons; ++n) network.neurons.push_back(random_config(random));

    // Sources of component c: its inputs (tagged below `inputs`) and its neurons.
    std::vector<std::vector<size_t>> pools(shape.components);
    std::vector<size_t> component_of_neuron(shape.neurons);
    // Inputs and neurons are dealt round robin, with neuron n entered as inputs + n. For example,
    // 3 inputs, 4 neurons and 2 components give pools {0, 2, 3, 5} and {1, 4, 6}. components must
    // be non-zero whenever inputs or neurons are.
    for (size_t i = 0; i < shape.inputs; ++i) pools[i % shape.components].push_back(i);
    for (size_t n = 0; n < shape.neurons; ++n) {
        component_of_neuron[n] = n % shape.components;
        pools[n % shape.components].push_back(shape.inputs + n);
    }

    std::uniform_int_distribution<uint32_t> delay(1, shape.max_delay);
    for (size_t n = 0; n < shape.neurons; ++n) {
        // The pool is copied because the partial shuffle below reorders it and later neurons of
        // the component need it whole. Removing the neuron's own id keeps a synapse from looping
        // back to it.
        std::vector<size_t> pool = pools[component_of_neuron[n]];
        pool.erase(std::remove(pool.begin(), pool.end(), shape.inputs + n), pool.end());
        // fan_in may be 0, and it is capped by the pool size so that sources stay distinct.
        const size_t fan_in = std::min(
            pool.size(), std::uniform_int_distribution<size_t>(0, shape.max_fan_in)(random));
        // Every synapse of this neuron picks one of these 1-3 drawn values, which may coincide.
        std::vector<int16_t> weights(std::uniform_int_distribution<int>(1, 3)(random));
        for (int16_t& weight : weights) weight = random_weight(random);
        for (size_t k = 0; k < fan_in; ++k) {
            // This is a partial Fisher-Yates shuffle: slot k takes a random element of pool[k..],
            // so the first fan_in entries are distinct random sources.
            std::swap(pool[k],
                      pool[std::uniform_int_distribution<size_t>(k, pool.size() - 1)(random)]);
            const size_t source = pool[k];
            Synapse synapse;
            synapse.from_input = source < shape.inputs;
            synapse.source = synapse.from_input ? source : source - shape.inputs;
            synapse.target = n;
            synapse.weight =
                weights[std::uniform_int_distribution<size_t>(0, weights.size() - 1)(random)];
            // Delays lie in 1..max_delay, so max_delay must be at least 1.
            synapse.delay = delay(random);
            network.synapses.push_back(synapse);
        }
    }
    std::bernoulli_distribution is_output(0.3);
    for (size_t n = 0; n < shape.neurons; ++n) {
        // If no neuron was picked, the last one is forced, so any network with neurons has an
        // output, and outputs stay in ascending neuron order.
        if (is_output(random) || (n + 1 == shape.neurons && network.outputs.empty())) {
            network.outputs.push_back(n);
        }
    }
    return network;
}

ZorbiGraph to_placement_graph(const LifNetwork& network) {
    ZorbiGraph graph;
    std::vector<size_t> input_vertices;
    // Input vertices are all created before any neuron vertex, in index order.
    for (size_t i = 0; i < network.inputs; ++i)
        input_vertices.push_back(graph.add_input_spike_vertex().first);
    std::vector<size_t> neuron_vertices;
    for (const TestVertex& config : network.neurons)
        neuron_vertices.push_back(graph.add_hidden_vertex(config));
    for (const Synapse& synapse : network.synapses) {
        // Synapse indices count inputs and neurons separately, so each is looked up in its own
        // vertex table.
        const size_t source =
            synapse.from_input ? input_vertices[synapse.source] : neuron_vertices[synapse.source];
        graph.connect_via_spike(source, neuron_vertices[synapse.target], true, synapse.weight,
                                synapse.delay);
    }
    for (size_t neuron : network.outputs)
        graph.spike_from_vertex_to_output(neuron_vertices[neuron], true);
    return graph;
}

// The seed is independent of the network's, and ids come out ascending; rate 0 yields none and
// rate 1 yields every input.
std::vector<size_t> random_input_ids(size_t inputs, double rate, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::bernoulli_distribution spikes(rate);
    std::vector<size_t> ids;
    for (size_t i = 0; i < inputs; ++i) {
        if (spikes(random)) ids.push_back(i);
    }
    return ids;
}

// Only a reference to network is kept, so the network must outlive the simulation.
ReferenceSimulation::ReferenceSimulation(const LifNetwork& network)
    : network_(network),
      input_edges_(network.inputs),
      neuron_edges_(network.neurons.size()),
      state_(network.neurons.size(), 0),
      pending_(ring, std::vector<int32_t>(network.neurons.size(), 0)),
      output_of_neuron_(network.neurons.size(), -1) {
    for (const Synapse& synapse : network.synapses) {
        auto& edges =
            synapse.from_input ? input_edges_[synapse.source] : neuron_edges_[synapse.source];
        edges.push_back({synapse.target, synapse.weight, synapse.delay});
    }
    for (size_t id = 0; id < network.outputs.size(); ++id) {
        // Neurons not named in outputs keep -1; a neuron named twice keeps its last id.
        output_of_neuron_[network.outputs[id]] = static_cast<int64_t>(id);
    }
}

// Parallel synapses with the same delay simply add up in one slot. Sums stay apart only while the
// offset from the tick being read is below ring, which for neuron spikes, posted from the next
// tick, allows delays up to 126.
void ReferenceSimulation::schedule_(const std::vector<Edge>& edges, size_t first_tick) {
    for (const Edge& edge : edges)
        pending_[(first_tick + edge.delay) % ring][edge.target] += edge.weight;
}

std::vector<size_t> ReferenceSimulation::step(const std::vector<size_t>& input_ids) {
    // A spike arrives once however often its input is named in one step.
    std::vector<size_t> inputs = input_ids;
    std::sort(inputs.begin(), inputs.end());
    inputs.erase(std::unique(inputs.begin(), inputs.end()), inputs.end());
    // Inputs are posted before this tick's slot is read; delays of at least 1 keep them out of the
    // current tick. Every id must be below the network's input count.
    for (size_t input : inputs) schedule_(input_edges_[input], tick_);

    // Every neuron reads its sum before any spike of this tick is posted, so the order in which
    // neurons are updated does not matter.
    std::vector<int32_t>& arriving = pending_[tick_ % ring];
    std::vector<size_t> spiked;
    std::vector<size_t> outputs;
    for (size_t n = 0; n < network_.neurons.size(); ++n) {
        if (update_neuron(network_.neurons[n], state_[n], arriving[n])) {
            spiked.push_back(n);
            if (output_of_neuron_[n] >= 0)
                outputs.push_back(static_cast<size_t>(output_of_neuron_[n]));
        }
    }
    // Clearing the slot before posting spikes leaves it empty when the ring returns to it 128
    // ticks later.
    std::fill(arriving.begin(), arriving.end(), 0);
    for (size_t n : spiked) schedule_(neuron_edges_[n], tick_ + 1);
    ++tick_;
    // Output ids need not follow neuron order in a general network, so they are sorted.
    std::sort(outputs.begin(), outputs.end());
    return outputs;
}

}  // namespace snn::testing
