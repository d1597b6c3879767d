/*
 * Checks the base inference class's table handling through a subclass that records packets instead
 * of sending them. loadConfig stores an input spike table and two output tables. postSpikes turns
 * input ids into the packets at those table positions, and the output lookups turn received
 * packets back into positions. The helpers build spike and neuron-state packets whose fields can
 * be varied one at a time, so each case shows which fields a lookup key uses and which it ignores.
 * Tables whose keys collide, or a config path that does not exist, must be refused.
 */
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <snn/inference.h>
#include <snn/unrouted_input.h>
#include <snn/zorbi_error.h>

namespace snn {
namespace {

// Builds a routed chip-to-chip spike on the given port; attempts is fixed at 3, so packets built
// here differ only in the arguments passed.
velk::ScenarioPacket spike(uint32_t port, uint32_t line, int32_t dx, int32_t dy, uint32_t axon,
                           uint32_t dt = 0) {
    velk::Chip2ChipSpike word;
    word.set_line(line);
    word.set_dx(dx);
    word.set_dy(dy);
    word.set_axon(axon);
    word.set_dt(dt);
    word.set_attempts(3);
    velk::ScenarioPacket packet{velk::Chip2ChipPacket(word), {}};
    packet.set_port(port);
    return packet;
}

// Builds a neuron-state packet the same way; dx comes last with a default of 0 so a case can vary
// it alone.
velk::ScenarioPacket neuron_state(uint32_t port, uint32_t line, int32_t dy, uint32_t neuron,
                                  int32_t dx = 0) {
    velk::Chip2ChipNeuronState word;
    word.set_line(line);
    word.set_dx(dx);
    word.set_dy(dy);
    word.set_neuron(neuron);
    velk::ScenarioPacket packet{velk::Chip2ChipPacket(word), {}};
    packet.set_port(port);
    return packet;
}

// Wraps a packet list in the table type that loadConfig takes.
velk::tovbrd::PacketArray table(std::vector<velk::ScenarioPacket> packets) {
    velk::tovbrd::PacketArray array;
    array.packets = std::move(packets);
    return array;
}

// Records what the base class would post, so its id-to-packet translation is visible.
class RecordingInference : public ZorbiInference {
public:
    // Stores what the base class would send and replaces the previous post, so each case sees only
    // its own packets.
    void postSpikes(const boost::dynamic_bitset<>& spikes) override {
        posted = prepare_input_spikes_(spikes);
    }
    void postSpikes(const std::vector<size_t>& ids) override {
        posted = prepare_input_spikes_(ids);
    }
    // Stepping and receiving do nothing here; only the base class's posting and lookup helpers are
    // exercised.
    void step() override {}
    void reciveSpikes(boost::dynamic_bitset<>&) override {}
    void reciveSpikes(std::vector<size_t>&) override {}
    // Exposes the protected lookup that maps a received packet to its output position, or to
    // nullopt when no table entry matches.
    std::optional<size_t> output_spike(const velk::ScenarioPacket& packet) const {
        return process_output_spike_(packet);
    }
    std::optional<size_t> output_ns(const velk::ScenarioPacket& packet) const {
        return process_output_ns_(packet);
    }

    std::vector<velk::ScenarioPacket> posted;
    bool initialised = false;

protected:
    // Set only when the base class reaches init_, which shows whether loading got that far.
    void init_(velk::nnhw::Structure&&) override { initialised = true; }
};

// Entry 1 is the route to a row-0 core under its port line (dx = dy = 0), entry 3 an input
// that feeds nothing.
const std::vector<velk::ScenarioPacket> inputs = {spike(0, 1, 2, 7, 10), spike(0, 0, 0, 0, 11),
                                                  spike(1, 2, -3, 4, 12), unrouted_input_packet()};

// Loads an empty structure with the four-entry input table, an empty input-state table, and the
// given output spike and neuron-state tables, in that argument order.
std::unique_ptr<RecordingInference> loaded(std::vector<velk::ScenarioPacket> output_spikes = {},
                                           std::vector<velk::ScenarioPacket> output_ns = {}) {
    auto inference = std::make_unique<RecordingInference>();
    inference->loadConfig(velk::nnhw::Structure(), table(inputs), table({}),
                          table(std::move(output_spikes)), table(std::move(output_ns)));
    return inference;
}

TEST(InferencePosting, IdsBecomeTheirPacketsInOrder) {
    const auto owner = loaded();
    RecordingInference& inference = *owner;
    // This checks that loadConfig reached init_; the cases below rely on the tables it stored.
    EXPECT_TRUE(inference.initialised);
    // Ids are table positions, so duplicates and order are kept. Id 3 is the unrouted entry and is
    // skipped without stopping the ids after it, and an empty list posts nothing.
    const struct {
        std::vector<size_t> ids;
        std::vector<velk::ScenarioPacket> posted;
    } cases[] = {
        {{2, 0, 2}, {inputs[2], inputs[0], inputs[2]}},
        {{1}, {inputs[1]}},
        {{3}, {}},
        {{3, 0}, {inputs[0]}},
        {{}, {}},
    };
    for (const auto& test_case : cases) {
        inference.postSpikes(test_case.ids);
        EXPECT_EQ(inference.posted, test_case.posted);
    }
}

TEST(InferencePosting, BitsetPostsTheSetBitsAscending) {
    const auto owner = loaded();
    RecordingInference& inference = *owner;
    // The bitset must have one bit per table entry, here 4. Bit 3 is the unrouted entry, so bits 1
    // to 3 post only entries 1 and 2, lowest bit first.
    boost::dynamic_bitset<> spikes(4);
    spikes.set(3).set(2).set(1);
    inference.postSpikes(spikes);
    EXPECT_EQ(inference.posted, (std::vector<velk::ScenarioPacket>{inputs[1], inputs[2]}));
}

// Id 4 equals the table size and is refused, with that size in the message; a 3-bit bitset is
// refused for not matching the 4 entries.
TEST(InferencePosting, RefusesIdsBeyondTheTable) {
    const auto owner = loaded();
    RecordingInference& inference = *owner;
    try {
        inference.postSpikes(std::vector<size_t>{0, 4});
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Spike index out of range id: 4 out of input_spike_map_ buffer size = 4");
    }
    try {
        inference.postSpikes(boost::dynamic_bitset<>(3));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Spikes size mismatch");
    }
}

// Output positions follow table order. Two spikes on port 0 that differ only in axon take 0 and 1,
// and the same spike on port 1 takes 2, so both port and axon are part of the key.
TEST(InferenceOutputs, PacketsMapToTheirPositions) {
    const auto loaded_inference =
        loaded({spike(0, 1, 0, -256, 0), spike(0, 1, 0, -256, 1), spike(1, 1, 0, -256, 0)},
               {neuron_state(0, 1, -8, 0)});
    const RecordingInference& inference = *loaded_inference;
    // dx, dt and the state value take no part in the key.
    EXPECT_EQ(inference.output_spike(spike(0, 1, 0, -256, 1, 17)), 1u);
    EXPECT_EQ(inference.output_spike(spike(1, 1, 3, -256, 0)), 2u);
    EXPECT_EQ(inference.output_spike(spike(1, 2, 0, -256, 0)), std::nullopt);
    EXPECT_EQ(inference.output_ns(neuron_state(0, 1, -8, 0, 2)), 0u);
    // Giving a lookup the other packet kind throws instead of returning nullopt.
    EXPECT_THROW(inference.output_spike(neuron_state(0, 1, -8, 0)), std::runtime_error);
    EXPECT_THROW(inference.output_ns(spike(0, 1, 0, -256, 0)), std::runtime_error);
}

TEST(InferenceOutputs, KeysRoundTripThroughPackets) {
    // A key rebuilt from its own to_packet must equal the original; only keys are compared, so
    // fields outside the key need not survive the trip. Byte 4 and the port of the rebuilt packet
    // are pinned to the values expected there.
    const HashableSpikePacket spike_key(spike(3, 5, 0, -200, 77, 9));
    EXPECT_EQ(HashableSpikePacket(spike_key.to_packet()), spike_key);
    EXPECT_EQ(spike_key.to_packet().packet.bytes[4], 0xC0);
    EXPECT_EQ(spike_key.to_packet().port(), 3u);
    const HashableNSPacket ns_key(neuron_state(2, 4, -7, 300));
    EXPECT_EQ(HashableNSPacket(ns_key.to_packet()), ns_key);
    EXPECT_EQ(ns_key.to_packet().packet.bytes[4], 0xE0);
}

// Loading fails with inference_error when two entries of one table share a key or a table holds
// the other packet kind. In the spike table, differences in dt alone or dx alone collide; in the
// state table, a difference in dx alone collides.
TEST(InferenceOutputs, RefusesTablesWhoseKeysCollide) {
    const struct {
        std::vector<velk::ScenarioPacket> spikes;
        std::vector<velk::ScenarioPacket> states;
        const char* message;
    } cases[] = {
        {{spike(0, 1, 0, -256, 5, 1), spike(0, 1, 0, -256, 5, 2)},
         {},
         "Error when read Zorbi config for inference. Can't init output spike map."},
        {{spike(0, 1, 0, -256, 5), spike(0, 1, 4, -256, 5)},
         {},
         "Error when read Zorbi config for inference. Can't init output spike map."},
        {{neuron_state(0, 1, -8, 0)},
         {},
         "Error when read Zorbi config for inference. Can't init output spike map."},
        {{},
         {neuron_state(0, 1, -8, 0), neuron_state(0, 1, -8, 0, 1)},
         "Error when read Zorbi config for inference. Can't init output ns map."},
        {{},
         {spike(0, 1, 0, -8, 0)},
         "Error when read Zorbi config for inference. Can't init output ns map."},
    };
    for (const auto& test_case : cases) {
        try {
            // The loaded object is discarded, since only whether loading throws matters.
            loaded(test_case.spikes, test_case.states);
            ADD_FAILURE() << "no exception for " << test_case.message;
        } catch (const inference_error& error) {
            EXPECT_STREQ(error.what(), test_case.message);
        }
    }
}

// A path that does not exist is refused before anything is read, and init_ never runs.
TEST(InferenceFile, RefusesAMissingFile) {
    RecordingInference inference;
    try {
        inference.loadConfig(std::filesystem::path("/nonexistent/placement.zcfg"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Zorbi config path does not exist. Can't init inference.");
    }
    EXPECT_FALSE(inference.initialised);
}

}  // namespace
}  // namespace snn
