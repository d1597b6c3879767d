/*
 * Tests Model. A Network moved into it keeps its UID and populations inside the model, while the
 * moved-from network keeps its UID but no populations, and the model has a UID of its own. Channel
 * bindings are multimaps from channel UID to bound entity that keep every binding of a channel. A
 * copy of the model keeps its UID and bindings.
 */
#include <gtest/gtest.h>
#include <ryn/framework/model.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using ryn::core::UID;
using ryn::framework::Model;
using ryn::framework::Network;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;

// Collects every entity bound to the channel, sorted so it can be compared with a sorted
// expectation.
std::vector<UID> bound_to(const Model::ChannelBindings& bindings, const UID& channel) {
    std::vector<UID> entities;
    const auto [first, last] = bindings.equal_range(channel);
    for (auto it = first; it != last; ++it) entities.push_back(it->second);
    std::sort(entities.begin(), entities.end());
    return entities;
}

TEST(Model, TakesTheNetworkAndLeavesItEmptyWithItsUid) {
    Network network;
    network.add_population(
        LifPopulation([](size_t) { return std::optional(LifPopulation::NeuronParameters{}); }, 4));
    const UID network_uid = network.get_uid();
    Model model(std::move(network));

    EXPECT_EQ(model.get_network().get_uid(), network_uid);
    EXPECT_EQ(model.get_network().populations_count(), 1u);
    // Read after the move: the moved-from network still has its UID but no longer has its
    // populations.
    EXPECT_EQ(network.get_uid(), network_uid);
    EXPECT_EQ(network.populations_count(), 0u);
    EXPECT_NE(model.get_uid(), network_uid);
    EXPECT_TRUE(model.get_input_channels().empty());
    EXPECT_TRUE(model.get_output_channels().empty());
}

TEST(Model, KeepsEveryBindingOfAChannel) {
    Model model{Network()};
    const UID in_channel, out_channel, first, second, population;
    model.add_input_channel(in_channel, first);
    model.add_input_channel(in_channel, second);
    model.add_output_channel(out_channel, population);

    std::vector<UID> expected{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bound_to(model.get_input_channels(), in_channel), expected);
    EXPECT_EQ(bound_to(model.get_output_channels(), out_channel), std::vector<UID>{population});
    // Two bindings of one channel count as two entries.
    EXPECT_EQ(model.get_input_channels().size(), 2u);

    const Model copy = model;
    // A copy has the same UID as the model it came from.
    EXPECT_EQ(copy.get_uid(), model.get_uid());
    EXPECT_EQ(copy.get_input_channels().size(), 2u);
}

}  // namespace
