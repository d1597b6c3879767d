/*
 * Runs a placed network end to end on the engine. relay_placement places a one-input, one-neuron
 * graph and hands the resulting tables to loadConfig, and each tick is postSpikes, then step, then
 * reciveSpikes. The cases pin the one-tick delay, the fact that a receive drains what it returns,
 * and the shape check on output bitsets. They also check how errors from loading, posting and
 * receiving surface as inference_error.
 */
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <snn/inference_gm.h>
#include <snn/placer.h>
#include <snn/port_helpers.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

// Input 0 fires neuron 0 one tick later; the neuron is output 0.
PlacementResult relay_placement() {
    ZorbiGraph graph;
    const size_t input = graph.add_input_spike_vertex().first;
    TestVertex config;
    config.flags.is_reset = true;
    config.params.ath = 1;
    const size_t hidden = graph.add_hidden_vertex(config);
    graph.connect_via_spike(input, hidden, true, 1, 1);
    graph.spike_from_vertex_to_output(hidden, true);
    // Places on a 16×16 plain grid with logging switched off. The returned tuple follows
    // loadConfig's argument order, so index 1 is the input spike table and index 3 the output
    // spike table.
    Placer placer(16, 16, core_grid_type::plain);
    placer.init_logger("logs");
    placer.logger()->set_level(spdlog::level::off);
    placer.place(std::move(graph), length_ports_gen({{0, 4}}));
    return placer.save_to_config();
}

// One tick: whatever reciveSpikes returns comes from the step just run.
std::vector<size_t> run_step(ZorbiInferenceGM& engine, const std::vector<size_t>& inputs) {
    engine.postSpikes(inputs);
    engine.step();
    std::vector<size_t> outputs;
    engine.reciveSpikes(outputs);
    return outputs;
}

TEST(InferenceGM, RunsAPlacedNetworkTickByTick) {
    ZorbiInferenceGM engine;
    engine.loadConfig(relay_placement());
    // An input posted this tick reaches the output only after the next step, so the first tick is
    // empty and the second returns output 0.
    EXPECT_EQ(run_step(engine, {0}), std::vector<size_t>{});
    EXPECT_EQ(run_step(engine, {}), std::vector<size_t>{0});
    // A second receive with no step between returns nothing, so each receive takes what it
    // reports.
    std::vector<size_t> again;
    engine.reciveSpikes(again);
    EXPECT_TRUE(again.empty());

    // The bitset forms need one bit per input and one per output; two steps cover the one-tick
    // delay.
    boost::dynamic_bitset<> inputs(1);
    inputs.set(0);
    engine.postSpikes(inputs);
    engine.step();
    engine.step();
    boost::dynamic_bitset<> outputs(1);
    engine.reciveSpikes(outputs);
    EXPECT_TRUE(outputs.test(0));
}

TEST(InferenceGM, RefusesAnOutputBitsetOfAnotherShape) {
    ZorbiInferenceGM engine;
    engine.loadConfig(relay_placement());
    // The engine has one output, so a 2-bit bitset is refused rather than resized.
    boost::dynamic_bitset<> outputs(2);
    try {
        engine.reciveSpikes(outputs);
        FAIL() << "no exception";
    } catch (const inference_error& error) {
        EXPECT_STREQ(error.what(),
                     "Get inconsistent output spike vector shape. Expected: 1, but get: 2");
    }
}

// One packet without an output id fails that receive only.
TEST(InferenceGM, UnexpectedPacketFailsOnce) {
    PlacementResult result = relay_placement();
    // Emptying the output spike table leaves the neuron's spike with no output id.
    std::get<3>(result).packets.clear();
    ZorbiInferenceGM engine;
    engine.loadConfig(std::move(result));
    engine.postSpikes(std::vector<size_t>{0});
    engine.step();
    engine.step();
    std::vector<size_t> outputs;
    try {
        engine.reciveSpikes(outputs);
        FAIL() << "no exception";
    } catch (const inference_error& error) {
        EXPECT_STREQ(error.what(),
                     "Recive unexpected packet. Can't find recived spike in output spike map");
    }
    // The failed receive still consumed the packet, so the next receive succeeds and is empty.
    EXPECT_NO_THROW(engine.reciveSpikes(outputs));
    EXPECT_TRUE(outputs.empty());
}

// The model's own errors are no standard exceptions; the engine hands them on as its own.
TEST(InferenceGM, ModelErrorsBecomeInferenceErrors) {
    ZorbiInferenceGM bad_grid;
    velk::nnhw::Structure structure;
    // A port side of 4 fails loading, with the model's message under the engine's prefix.
    structure.ports.push_back(
        {velk::nnhw::Port::Type::HostPort, 0, 0, 0, static_cast<velk::PortSide>(4)});
    try {
        bad_grid.loadConfig(std::move(structure), {}, {}, {}, {});
        FAIL() << "no exception";
    } catch (const inference_error& error) {
        EXPECT_STREQ(error.what(), "Error in GM: Invalid port side");
    }

    PlacementResult result = relay_placement();
    // Port 7 in an input packet passes loadConfig and is only refused when postSpikes sends it.
    // rfind at 0 checks that the message starts with the prefix, since more text may follow it.
    std::get<1>(result).packets[0].set_port(7);
    ZorbiInferenceGM bad_port;
    bad_port.loadConfig(std::move(result));
    try {
        bad_port.postSpikes(std::vector<size_t>{0});
        FAIL() << "no exception";
    } catch (const inference_error& error) {
        EXPECT_EQ(
            std::string(error.what()).rfind("Error in GM: Invalid port index of spike: port=7", 0),
            0u)
            << error.what();
    }
}

}  // namespace
}  // namespace snn
