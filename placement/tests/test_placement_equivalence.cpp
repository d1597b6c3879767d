#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <snn/inference_gm.h>
#include <snn/placer.h>
#include <snn/port_helpers.h>

#include "support/random_lif_network.h"

namespace snn {
namespace {

using testing::LifNetwork;
using testing::RandomNetworkShape;
using testing::ReferenceSimulation;

struct ProofCase {
    RandomNetworkShape shape;
    std::vector<std::pair<size_t, size_t>> ports;  // (first column, width)
    double input_rate;
};

PlacementResult place_quietly(ZorbiGraph graph,
                              const std::vector<std::pair<size_t, size_t>>& ports) {
    Placer placer(16, 16, core_grid_type::plain);
    placer.init_logger("logs");
    placer.logger()->set_level(spdlog::level::off);
    placer.place(std::move(graph), length_ports_gen(ports));
    return placer.save_to_config();
}

class PlacedNetworkMatchesReference : public ::testing::TestWithParam<ProofCase> {};

// A placed network must spike exactly like the neuron rule run on the unplaced network, tick by
// tick: the placement may split neurons, relay long delays and resend axons, but never change
// what the network computes.
TEST_P(PlacedNetworkMatchesReference, OutputIdsOfEveryTick) {
    const ProofCase& test_case = GetParam();
    const LifNetwork network = testing::make_random_network(test_case.shape);
    ZorbiInferenceGM engine;
    engine.loadConfig(place_quietly(testing::to_placement_graph(network), test_case.ports));
    ReferenceSimulation reference(network);

    size_t output_spikes = 0;
    for (size_t tick = 0; tick < 200; ++tick) {
        const auto inputs = testing::random_input_ids(network.inputs, test_case.input_rate,
                                                      test_case.shape.seed * 1000 + tick);
        engine.postSpikes(inputs);
        engine.step();
        std::vector<size_t> placed;
        engine.reciveSpikes(placed);
        std::sort(placed.begin(), placed.end());
        const std::vector<size_t> expected = reference.step(inputs);
        ASSERT_EQ(placed, expected) << "tick " << tick;
        output_spikes += expected.size();
    }
    EXPECT_GT(output_spikes, 0u) << "a network that never spikes proves nothing";
}

INSTANTIATE_TEST_SUITE_P(
    RandomNetworks, PlacedNetworkMatchesReference,
    ::testing::Values(
        // Several components sharing cores, one wide port.
        ProofCase{{1, 40, 150, 3, 30, 70}, {{0, 16}}, 0.2},
        // Fan-in up to 700: neurons split into parts chained by neuron states. Delays stay short,
        // as long ones spread the parts further apart than a neuron-state packet reaches.
        ProofCase{{2, 720, 60, 1, 700, 3}, {{0, 4}}, 0.05},
        // More neurons than one core, two ports.
        ProofCase{{3, 30, 700, 4, 20, 70}, {{2, 4}, {10, 6}}, 0.2},
        // Long delays relayed through chains of relay neurons.
        ProofCase{{4, 5, 300, 2, 60, 70}, {{0, 8}}, 0.3},
        // One component through a narrow port, delays of one relay at most.
        ProofCase{{5, 100, 200, 1, 80, 31}, {{6, 3}}, 0.1},
        // Many small components over a few cores.
        ProofCase{{8, 64, 1200, 8, 12, 70}, {{1, 15}}, 0.2}),
    [](const auto& info) { return "Seed" + std::to_string(info.param.shape.seed); });

}  // namespace
}  // namespace snn
