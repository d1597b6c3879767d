/*
 * Tests the Placer from network to placed configuration. It checks how many cores one-to-one
 * networks take, the message and error kind of each refused placement, and the refusal of a
 * network the grid cannot hold. It also checks that placed networks, from memory or from a saved
 * file, spike like the reference rule tick by tick, and that logging goes to standard error only.
 * Each placement needs init_logger before place, and save_to_config only after place has
 * completed.
 */
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <snn/inference_gm.h>
#include <snn/placer.h>
#include <snn/port_helpers.h>
#include <snn/unrouted_input.h>
#include <snn/zorbi_error.h>

#include "support/random_lif_network.h"

namespace snn {
namespace {

using testing::LifNetwork;

// Logging is set up before place, as place requires, then switched off to keep test output quiet.
std::unique_ptr<Placer> quiet_placer(int cols = 16, int rows = 16,
                                     core_grid_type type = core_grid_type::plain) {
    auto placer = std::make_unique<Placer>(cols, rows, type);
    placer->init_logger("logs");
    placer->logger()->set_level(spdlog::level::off);
    return placer;
}

// A resetting neuron that fires at threshold ath and has the given leak.
TestVertex neuron(uint16_t ath, int16_t leak = 0) {
    TestVertex config;
    config.flags.is_reset = true;
    config.params.ath = ath;
    config.params.leak = leak;
    return config;
}

// Input k feeds neuron k, which is output k.
ZorbiGraph one_to_one(size_t pairs) {
    LifNetwork network;
    network.inputs = pairs;
    for (size_t k = 0; k < pairs; ++k) {
        network.neurons.push_back(neuron(1));
        network.synapses.push_back({true, k, k, 1, 1});
        network.outputs.push_back(k);
    }
    return testing::to_placement_graph(network);
}

struct CoreCountCase {
    size_t pairs;
    std::vector<std::pair<size_t, size_t>> ports;
    uint64_t cores;
};

class OneToOneNetworks : public ::testing::TestWithParam<CoreCountCase> {};

// Every pair is a crossbar of its own; later crossbars continue in the free part of the last core.
TEST_P(OneToOneNetworks, FillCoresWithoutGaps) {
    const CoreCountCase& test_case = GetParam();
    auto placer = quiet_placer();
    placer->place(one_to_one(test_case.pairs), length_ports_gen(test_case.ports));
    EXPECT_EQ(placer->allocated_cores(), test_case.cores);
    const PlacementResult result = placer->save_to_config();
    EXPECT_EQ(std::get<1>(result).packets.size(), test_case.pairs);
    EXPECT_EQ(std::get<3>(result).packets.size(), test_case.pairs);
}

INSTANTIATE_TEST_SUITE_P(Pairs, OneToOneNetworks,
                         ::testing::Values(CoreCountCase{1, {{4, 4}}, 1},
                                           CoreCountCase{1, {{0, 16}}, 1},
                                           CoreCountCase{512, {{0, 4}}, 1},
                                           CoreCountCase{513, {{0, 4}}, 2},
                                           CoreCountCase{131072, {{0, 16}}, 256}),
                         [](const auto& info) {
                             return std::to_string(info.param.pairs) + "PairsPortAt" +
                                    std::to_string(info.param.ports[0].first);
                         });

struct RefusalCase {
    const char* name;
    std::function<void()> run;
    std::string message;
    bool grid_error;  // a core_grid_configuration_error rather than another placer failure
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// A refusal must match the message exactly, and must be a core_grid_configuration_error exactly
// when grid_error is set.
TEST_P(Refusals, NameTheFault) {
    const RefusalCase& test_case = GetParam();
    try {
        test_case.run();
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), test_case.message);
        EXPECT_EQ(dynamic_cast<const core_grid_configuration_error*>(&error) != nullptr,
                  test_case.grid_error);
    }
}

// The ports are taken by value so that a case can edit them first, as the south-port case does.
void place_one_pair(std::unique_ptr<Placer> placer, std::vector<velk::nnhw::Port> ports) {
    placer->place(one_to_one(1), ports);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, Refusals,
    ::testing::Values(
        RefusalCase{"LoggerMissing",
                    [] {
                        Placer(16, 16, core_grid_type::plain)
                            .place(one_to_one(1), length_ports_gen({{0, 4}}));
                    },
                    "Error. Called Placer::place before logger was inited.", false},
        RefusalCase{"EmptyGraph",
                    [] {
                        // A default ZorbiGraph has no vertices.
                        quiet_placer()->place(ZorbiGraph(), length_ports_gen({{0, 4}}));
                    },
                    "Get graph with no vertices --- nothing to place.", false},
        RefusalCase{"SouthPort",
                    [] {
                        auto ports = length_ports_gen({{0, 4}});
                        ports[0].side = velk::PortSide::South;
                        place_one_pair(quiet_placer(), ports);
                    },
                    "Not supported port side: 1, only North side supported", true},
        RefusalCase{"SeventeenLines",
                    [] {
                        place_one_pair(quiet_placer(), length_ports_gen({{0, 17}}));
                    },
                    "Not supported line length: 16, max line length: 15", true},
        RefusalCase{
            "ChipGridOfSixColumns",
            [] {
                place_one_pair(quiet_placer(6, 16, core_grid_type::chips_4x4),
                               length_ports_gen({{0, 4}}));
            },
            "Given numbers of grid cols and rows are             incompatible with hw chip side. "
            "Can't configurate placer",
            true},
        RefusalCase{
            "NegativeOutputWithoutPacket",
            [] {
                // The only spike into the output vertex is negative, so the output gets no packet
                // and place refuses rather than shift the output ids.
                ZorbiGraph graph;
                const size_t input = graph.add_input_spike_vertex().first;
                const size_t hidden = graph.add_hidden_vertex(neuron(1));
                graph.connect_via_spike(input, hidden, true, 5, 1);
                graph.spike_from_vertex_to_output(hidden, false);
                quiet_placer()->place(std::move(graph), length_ports_gen({{0, 4}}));
            },
            "Output spike id 0 has no packet, so the output ids would not match the placement.",
            false},
        RefusalCase{"ResultBeforePlacement", [] { quiet_placer()->save_to_config(); },
                    "The placement result is handed out once, after a completed place.", false}),
    [](const auto& info) { return std::string(info.param.name); });

// One pair past 131072 needs a 257th core, and the error carries the number 1.
TEST(PlacerEstimate, RefusesOnePairMoreThanTheGridHolds) {
    try {
        quiet_placer()->place(one_to_one(131073), length_ports_gen({{0, 16}}));
        FAIL() << "no exception";
    } catch (const core_grid_configuration_error& error) {
        EXPECT_STREQ(error.what(),
                     "Estimate minimum number of cores as: 257, but only 256 cores allowed.");
        EXPECT_EQ(error.number(), 1u);
    }
}

// Runs a hand-made network on the placed grid and on the reference rule, tick by tick.
void expect_same_spikes(const LifNetwork& network, PlacementResult result,
                        const std::vector<std::vector<size_t>>& inputs_per_tick) {
    ZorbiInferenceGM engine;
    engine.loadConfig(std::move(result));
    testing::ReferenceSimulation reference(network);
    for (size_t tick = 0; tick < inputs_per_tick.size(); ++tick) {
        engine.postSpikes(inputs_per_tick[tick]);
        engine.step();
        std::vector<size_t> placed;
        engine.reciveSpikes(placed);
        std::sort(placed.begin(), placed.end());
        ASSERT_EQ(placed, reference.step(inputs_per_tick[tick])) << "tick " << tick;
    }
}

// Input 0 feeds nothing; neuron 1 has no input and spikes from its leak alone, neuron 2 has
// neither inputs nor outputs. Every id keeps its own table entry, and posting input 0 is a no-op.
TEST(PlacerIds, UnusedInputsAndUnreachedOutputsKeepTheirIds) {
    LifNetwork network;
    network.inputs = 2;
    network.neurons = {neuron(10), neuron(10, 4), neuron(1)};
    network.synapses = {{true, 1, 0, 10, 1}};
    network.outputs = {1, 0};

    auto placer = quiet_placer();
    placer->place(testing::to_placement_graph(network), length_ports_gen({{0, 4}}));
    PlacementResult result = placer->save_to_config();
    ASSERT_EQ(std::get<1>(result).packets.size(), 2u);
    EXPECT_TRUE(is_unrouted_input(std::get<1>(result).packets[0]));
    EXPECT_FALSE(is_unrouted_input(std::get<1>(result).packets[1]));
    EXPECT_EQ(std::get<3>(result).packets.size(), 2u);

    // Tick 3 posts input 1 twice, and input 0, which reaches nothing, is posted on ticks 0, 3 and
    // 7.
    std::vector<std::vector<size_t>> inputs(12);
    inputs[0] = {0, 1};
    inputs[3] = {1, 1, 0};
    inputs[7] = {0};
    expect_same_spikes(network, std::move(result), inputs);
}

// The configuration file carries the same placement as the result in memory.
TEST(PlacerFile, SavedPlacementRunsLikeTheOneInMemory) {
    const LifNetwork network = testing::make_random_network({7, 20, 80, 2, 25, 40});
    const auto file = std::filesystem::temp_directory_path() /
                      ("placer-file-" + std::to_string(::getpid()) + ".zcfg");
    auto placer = quiet_placer();
    placer->place(testing::to_placement_graph(network), length_ports_gen({{0, 8}}));
    ASSERT_TRUE(placer->save_to_config(file));

    ZorbiInferenceGM engine;
    engine.loadConfig(file);
    std::filesystem::remove(file);
    testing::ReferenceSimulation reference(network);
    for (size_t tick = 0; tick < 60; ++tick) {
        const auto inputs = testing::random_input_ids(network.inputs, 0.3, tick);
        engine.postSpikes(inputs);
        engine.step();
        std::vector<size_t> placed;
        engine.reciveSpikes(placed);
        std::sort(placed.begin(), placed.end());
        ASSERT_EQ(placed, reference.step(inputs)) << "tick " << tick;
    }
}

// Standard output belongs to the host program's protocol; the log path names no folder to create.
TEST(PlacerLogger, WritesToStandardErrorOnly) {
    const auto log_path = std::filesystem::temp_directory_path() / "placer-logs-never-created";
    Placer placer(16, 16, core_grid_type::plain);
    placer.init_logger(log_path);
    EXPECT_EQ(placer.logger()->name(), "placer_logger");
    EXPECT_EQ(placer.logger()->level(), spdlog::level::debug);
    placer.logger()->set_level(spdlog::level::info);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    placer.place(one_to_one(3), length_ports_gen({{0, 4}}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Start placement."), std::string::npos);
    EXPECT_NE(err.find("Placement finished succesfully."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log_path));
}

}  // namespace
}  // namespace snn
