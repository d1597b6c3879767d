/*
 * Tests Network as a store of populations and projections keyed by UID. The tests check that
 * construction gives a fresh or given UID, and that entities can be added, found and removed, with
 * iteration in insertion order. Unknown or repeated UIDs must throw an exception whose message
 * names the UID and leave the counts unchanged. Copy and move must keep the network UID, and a
 * copy's entities must be independent of the original's.
 */
#include <gtest/gtest.h>
#include <ryn/framework/network.h>

#include <stdexcept>
#include <variant>

namespace {

using ryn::core::UID;
using ryn::framework::Network;
using LifPopulation = ryn::core::Population<ryn::neuron_traits::ZorbiLIF>;
using DeltaProjection = ryn::core::Projection<ryn::synapse_traits::DeltaSynapse>;

// Builds a LIF population of the given size with default neuron parameters.
LifPopulation population(size_t size) {
    return LifPopulation([](size_t) { return std::optional(LifPopulation::NeuronParameters{}); },
                         size);
}

// Reads the UID of whichever alternative the population or projection variant holds.
template <class Variant>
UID uid_of(const Variant& entity) {
    return std::visit([](const auto& e) { return e.get_uid(); }, entity);
}

TEST(Network, ConstructionGivesRandomOrGivenUid) {
    const Network first;
    const Network second;
    // Two default-constructed networks get different UIDs, and a network's UID converts to true.
    EXPECT_NE(first.get_uid(), second.get_uid());
    EXPECT_TRUE(static_cast<bool>(first.get_uid()));
    const UID uid;
    EXPECT_EQ(Network(uid).get_uid(), uid);
    EXPECT_EQ(first.populations_count(), 0u);
    EXPECT_EQ(first.projections_count(), 0u);
}

TEST(Network, StoresFindsAndRemovesEntitiesByUid) {
    Network network;
    LifPopulation a = population(2);
    LifPopulation b = population(3);
    const UID a_uid = a.get_uid();
    const UID b_uid = b.get_uid();
    DeltaProjection projection(a_uid, b_uid);
    const UID projection_uid = projection.get_uid();
    network.add_population(std::move(a));
    network.add_population(std::move(b));
    network.add_projection(std::move(projection));

    EXPECT_EQ(network.populations_count(), 2u);
    EXPECT_EQ(network.projections_count(), 1u);
    EXPECT_EQ(std::get<LifPopulation>(network.get_population(b_uid)).size(), 3u);
    EXPECT_EQ(uid_of(network.get_projection(projection_uid)), projection_uid);
    std::vector<UID> order;
    for (auto it = network.begin_populations(); it != network.end_populations(); ++it) {
        order.push_back(uid_of(*it));
    }
    // Iteration returns populations in the order they were added.
    EXPECT_EQ(order, (std::vector<UID>{a_uid, b_uid}));

    network.remove_population(a_uid);
    EXPECT_EQ(network.populations_count(), 1u);
    EXPECT_EQ(uid_of(*network.begin_populations()), b_uid);
    network.remove_projection(projection_uid);
    // After the only projection is removed, begin equals end.
    EXPECT_EQ(network.begin_projections(), network.end_projections());
}

TEST(Network, UnknownOrRepeatedUidsAreRefusedNamingTheUid) {
    Network network;
    LifPopulation present = population(1);
    const UID present_uid = present.get_uid();
    // A copy is added, so present still holds its UID and adding present later is a duplicate.
    network.add_population(LifPopulation(present));
    DeltaProjection projection(present_uid, present_uid);
    network.add_projection(DeltaProjection(projection));
    const UID unknown;
    const std::string unknown_text(unknown);

    // The exception argument only names, through decltype, the type to catch; a call that returns
    // without throwing is recorded as a failure.
    const auto expect_message = [](const auto& call, const std::string& text, auto exception) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const decltype(exception)& error) {
            EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
        }
    };
    expect_message([&] { network.get_population(unknown); }, unknown_text, std::out_of_range(""));
    expect_message([&] { network.get_projection(unknown); }, unknown_text, std::out_of_range(""));
    expect_message([&] { network.remove_population(unknown); }, unknown_text,
                   std::out_of_range(""));
    expect_message([&] { network.remove_projection(unknown); }, unknown_text,
                   std::out_of_range(""));
    // The expected text is built from present_uid, taken before any move; the move only happens
    // inside the call, which is refused.
    expect_message([&] { network.add_population(std::move(present)); }, std::string(present_uid),
                   std::invalid_argument(""));
    // The argument std::string(projection.get_uid()) is evaluated before expect_message runs the
    // lambda, so it reads the projection before the attempted move.
    expect_message([&] { network.add_projection(std::move(projection)); },
                   std::string(projection.get_uid()), std::invalid_argument(""));
    // Refused calls leave one population and one projection in the network.
    EXPECT_EQ(network.populations_count(), 1u);
    EXPECT_EQ(network.projections_count(), 1u);
}

TEST(Network, CopyKeepsUidAndCopiesEntitiesDeeply) {
    Network network;
    LifPopulation a = population(2);
    const UID a_uid = a.get_uid();
    network.add_population(std::move(a));
    Network copy = network;
    EXPECT_EQ(copy.get_uid(), network.get_uid());
    // Changing a neuron of the copy leaves the original's threshold at its default of 1, so the
    // copy owns its own neurons.
    std::get<LifPopulation>(copy.get_population(a_uid))[0].activation_threshold_ = 77;
    EXPECT_EQ(std::get<LifPopulation>(network.get_population(a_uid))[0].activation_threshold_, 1);

    Network moved_to;
    // Move assignment takes over the source's UID and entities.
    moved_to = std::move(copy);
    EXPECT_EQ(moved_to.get_uid(), network.get_uid());
    EXPECT_EQ(moved_to.populations_count(), 1u);
}

}  // namespace
