/*
 * Tests Projection, the list of synapses between a presynaptic and a postsynaptic population. Most
 * tests use delta synapses whose weight records the generator call index and whose neuron indexes
 * are that index and the next. The tests cover generator construction and add_synapses, the four
 * constructor forms with their identifiers, weight-lock flag and debug line, and copy and move
 * including the synapse lookup index. They also cover generator failures, the shared parameters of
 * STDP projections and the order of AllProjectionsVariant alternatives. Synapse tuples hold the
 * parameters in element 0 and the presynaptic and postsynaptic neuron indexes in elements 1 and 2.
 */
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ryn/core/projection.h>

#include "log_capture.h"

namespace ryn::core {
namespace {

using synapse_traits::DeltaSynapse;
using synapse_traits::STDP;
using synapse_traits::STDPAdditiveRule;
using synapse_traits::STDPSynapticResourceRule;
using DeltaProjection = Projection<DeltaSynapse>;
using Synapse = DeltaProjection::Synapse;

// Each synapse carries its generator call index as weight and (i, i + 1) as neuron indexes.
Synapse synapse_for(size_t call_index) {
    synapse_traits::synapse_parameters<DeltaSynapse> parameters;
    parameters.weight_ = static_cast<float>(call_index);
    // Call 3, for example, yields weight 3, presynaptic neuron 3 and postsynaptic neuron 4.
    return {parameters, call_index, call_index + 1};
}

DeltaProjection::SynapseGenerator every_call() {
    return [](size_t i) { return std::optional(synapse_for(i)); };
}

std::vector<float> weights(const DeltaProjection& projection) {
    std::vector<float> result;
    // Walks the projection in synapse-number order, so the result lists weights by position.
    for (const auto& synapse : projection) result.push_back(std::get<0>(synapse).weight_);
    return result;
}

struct GeneratorCase {
    size_t num_iterations;
    bool skip_even;
    std::vector<size_t> expected_calls;
    std::vector<float> expected_weights;
};

TEST(Projection, GeneratorConstructionCallsEachIndexOnceAndKeepsNumbersDense) {
    // In the skipping case calls 0 to 5 all happen, only odd calls yield synapses, and the weights
    // 1, 3 and 5 land at numbers 0, 1 and 2.
    const GeneratorCase cases[] = {
        {0, false, {}, {}},
        {3, false, {0, 1, 2}, {0, 1, 2}},
        {6, true, {0, 1, 2, 3, 4, 5}, {1, 3, 5}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> calls;
        const DeltaProjection projection(
            UID(), UID(),
            [&](size_t i) -> std::optional<Synapse> {
                calls.push_back(i);
                if (c.skip_even && i % 2 == 0) return std::nullopt;
                return synapse_for(i);
            },
            c.num_iterations);
        EXPECT_EQ(calls, c.expected_calls);
        EXPECT_EQ(weights(projection), c.expected_weights);
        ASSERT_EQ(projection.size(), c.expected_weights.size());
        // For each kept synapse the presynaptic index equals the weight, so records are stored as
        // generated and numbered densely from 0.
        for (size_t number = 0; number < projection.size(); ++number) {
            EXPECT_EQ(std::get<1>(projection[number]),
                      static_cast<size_t>(c.expected_weights[number]));
        }
    }
}

TEST(Projection, AddSynapsesRestartsCallIndexesAndReturnsTheCountAdded) {
    DeltaProjection projection{UID(), UID()};
    std::vector<size_t> calls;
    const auto recording = [&](size_t i) {
        calls.push_back(i);
        return std::optional(synapse_for(i));
    };
    // Each call restarts the generator indexes at 0 and returns how many synapses it added; a
    // count of 0 calls nothing.
    EXPECT_EQ(projection.add_synapses(recording, 2), 2U);
    EXPECT_EQ(projection.add_synapses(recording, 2), 2U);
    EXPECT_EQ(projection.add_synapses(recording, 0), 0U);
    EXPECT_EQ(calls, (std::vector<size_t>{0, 1, 0, 1}));
    EXPECT_EQ(weights(projection), (std::vector<float>{0, 1, 0, 1}));
    const auto skipping = [](size_t i) {
        return i == 1 ? std::optional(synapse_for(i)) : std::nullopt;
    };
    // Only call 1 of the three yields a synapse, so one is added and the total goes from 4 to 5.
    EXPECT_EQ(projection.add_synapses(skipping, 3), 1U);
    EXPECT_EQ(projection.size(), 5U);
}

TEST(Projection, ConstructorsSetIdentifiersFlagsAndLogOneLine) {
    const UID uid;
    const UID pre(false);
    const UID post;
    testing::LogCapture log;
    // The forms alternate between no identifier and an explicit one; the last two also take a
    // generator and a count.
    const DeltaProjection forms[] = {
        DeltaProjection(pre, post),
        DeltaProjection(uid, pre, post),
        DeltaProjection(pre, post, every_call(), 2),
        DeltaProjection(uid, pre, post, every_call(), 0),
    };
    std::string expected;
    for (size_t form = 0; form < 4; ++form) {
        const auto& projection = forms[form];
        if (form % 2 == 1) {
            EXPECT_EQ(projection.get_uid(), uid);
        } else {
            EXPECT_NE(projection.get_uid(), uid);
        }
        EXPECT_EQ(projection.get_presynaptic(), pre);
        EXPECT_EQ(projection.get_postsynaptic(), post);
        // Every form starts with weights locked and no tags.
        EXPECT_TRUE(projection.is_locked());
        EXPECT_TRUE(projection.get_tags().empty());
        expected += fmt::format(
            "debug Creating projection with UID = {}, presynaptic UID = {}, postsynaptic UID = {}",
            projection.get_uid(), pre, post);
        // Generator forms append the count they were given, 2 and 0 here, while the plain forms
        // end right after the postsynaptic identifier.
        expected += form < 2 ? "...\n" : fmt::format(", i = {}...\n", form == 2 ? 2 : 0);
    }
    EXPECT_EQ(log.text(), expected);
    // UID(false), used as the presynaptic identifier, is printed as the all-zero text.
    EXPECT_NE(log.text().find("presynaptic UID = 00000000-0000-0000-0000-000000000000"),
              std::string::npos);
}

TEST(Projection, WeightsLockedFlagTravelsWithCopies) {
    DeltaProjection projection(UID(), UID(), every_call(), 1);
    // The lock flag is copied, so the copy starts unlocked too.
    projection.unlock_weights();
    EXPECT_FALSE(projection.is_locked());
    const DeltaProjection copy = projection;
    EXPECT_FALSE(copy.is_locked());
    projection.lock_weights();
    EXPECT_TRUE(projection.is_locked());
}

TEST(Projection, CopiesAreIndependent) {
    DeltaProjection source(UID(), UID(), every_call(), 2);
    source.get_tags()["io_type"] = tags::IOType::input;
    DeltaProjection copy = source;
    EXPECT_EQ(copy.get_uid(), source.get_uid());
    EXPECT_EQ(copy.get_presynaptic(), source.get_presynaptic());
    EXPECT_EQ(weights(copy), weights(source));
    EXPECT_EQ(copy.get_tags().get_tag<tags::IOType>("io_type"), tags::IOType::input);
    // The copy's three new synapses take numbers 2 to 4 with presynaptic indexes 0, 1 and 2, so
    // presynaptic 2 appears only at number 4, and only in the copy.
    copy.add_synapses(every_call(), 3);
    EXPECT_EQ(source.size(), 2U);
    EXPECT_EQ(copy.find_synapses(2, DeltaProjection::Search::by_presynaptic),
              (std::vector<size_t>{4}));
    EXPECT_TRUE(source.find_synapses(2, DeltaProjection::Search::by_presynaptic).empty());

    const UID uid = source.get_uid();
    const DeltaProjection moved = std::move(source);
    // As with populations, the moved-from projection still reports the same identifier.
    EXPECT_EQ(source.get_uid(), uid);
    EXPECT_EQ(moved.get_uid(), uid);
    EXPECT_EQ(moved.size(), 2U);
}

// A growing vector of projections moves them: the synapses stay where they were built.
TEST(Projection, ContainersGrowByMovingProjections) {
    // The variant must be nothrow movable for vector growth to move its elements rather than copy
    // them.
    EXPECT_TRUE(std::is_nothrow_move_constructible_v<AllProjectionsVariant>);
    std::vector<AllProjectionsVariant> projections;
    projections.emplace_back(DeltaProjection(UID(), UID(), every_call(), 3));
    // Address of the first synapse of the first projection, taken before the vector grows.
    const Synapse* const synapses = &*std::as_const(std::get<0>(projections[0])).begin();
    // Eight more insertions grow the vector.
    for (size_t i = 0; i < 8; ++i) {
        projections.emplace_back(DeltaProjection(UID(), UID(), every_call(), 1));
    }
    const auto& first = std::get<0>(projections[0]);
    // The unchanged address means the synapse storage moved with the projection, and its index
    // still finds presynaptic 1 at number 1.
    EXPECT_EQ(&*first.begin(), synapses);
    EXPECT_EQ(first.find_synapses(1, DeltaProjection::Search::by_presynaptic),
              (std::vector<size_t>{1}));
}

TEST(Projection, MovedFromProjectionStaysUsable) {
    DeltaProjection source(UID(), UID(), every_call(), 2);
    const DeltaProjection moved = std::move(source);
    EXPECT_EQ(moved.find_synapses(0, DeltaProjection::Search::by_presynaptic),
              (std::vector<size_t>{0}));
    // The moved-from projection finds nothing but still accepts new synapses and assignment.
    EXPECT_TRUE(source.find_synapses(0, DeltaProjection::Search::by_presynaptic).empty());
    source.add_synapses(every_call(), 1);
    EXPECT_EQ(source.find_synapses(0, DeltaProjection::Search::by_presynaptic),
              (std::vector<size_t>{0}));
    source = moved;
    // After copy assignment the source holds moved's synapses; synapse_for(0) has postsynaptic 1,
    // found at number 0.
    EXPECT_EQ(source.find_synapses(1, DeltaProjection::Search::by_postsynaptic),
              (std::vector<size_t>{0}));
}

TEST(Projection, ClearRemovesEverySynapse) {
    DeltaProjection projection(UID(), UID(), every_call(), 3);
    projection.clear();
    EXPECT_EQ(projection.size(), 0U);
    // Neurons 0 to 3 cover every presynaptic index (0 to 2) and postsynaptic index (1 to 3) the
    // three synapses used.
    for (size_t neuron = 0; neuron < 4; ++neuron) {
        EXPECT_TRUE(
            projection.find_synapses(neuron, DeltaProjection::Search::by_presynaptic).empty());
        EXPECT_TRUE(
            projection.find_synapses(neuron, DeltaProjection::Search::by_postsynaptic).empty());
    }
}

TEST(Projection, GeneratorFailuresPropagate) {
    const auto failing = [](size_t i) -> std::optional<Synapse> {
        if (i == 1) throw std::runtime_error("generator failed");
        return synapse_for(i);
    };
    // The generator throws on its second call, so construction fails.
    EXPECT_THROW(DeltaProjection(UID(), UID(), failing, 3), std::runtime_error);
    EXPECT_THROW(DeltaProjection(UID(), UID(), DeltaProjection::SynapseGenerator{}, 1),
                 std::bad_function_call);
    // With a count of 0 the empty generator is never called.
    EXPECT_NO_THROW(DeltaProjection(UID(), UID(), DeltaProjection::SynapseGenerator{}, 0));

    DeltaProjection projection(UID(), UID(), every_call(), 1);
    EXPECT_TRUE(projection.find_synapses(0, DeltaProjection::Search::by_presynaptic).size() == 1);
    EXPECT_THROW(projection.add_synapses(failing, 3), std::runtime_error);
    // Call 0 of the failing generator appended weight 0 before call 1 threw, and that synapse
    // stays.
    EXPECT_EQ(weights(projection), (std::vector<float>{0, 0}));
    // The synapse appended before the failure is found: the index was left stale.
    EXPECT_EQ(projection.find_synapses(0, DeltaProjection::Search::by_presynaptic).size(), 2U);
}

TEST(Projection, SharedParametersOfTheStdpForm) {
    using ResourceProjection = Projection<STDP<STDPSynapticResourceRule, DeltaSynapse>>;
    using Shared = ResourceProjection::SharedSynapseParameters;
    static_assert(static_cast<int>(Shared::ProcessingType::STDPAndSpike) == 1);
    // For the synaptic-resource STDP form, the shared parameters carry a map from population UID
    // to processing type, empty at construction.
    ResourceProjection projection{UID(), UID()};
    EXPECT_TRUE(projection.get_shared_parameters().stdp_populations_.empty());
    const UID population;
    projection.get_shared_parameters().stdp_populations_[population] =
        Shared::ProcessingType::STDPOnly;
    // The map is copied with the projection.
    const ResourceProjection copy = projection;
    EXPECT_EQ(copy.get_shared_parameters().stdp_populations_.at(population),
              Shared::ProcessingType::STDPOnly);
    // For delta synapses the shared per-synapse parameters are an empty type.
    static_assert(
        std::is_empty_v<decltype(DeltaProjection::SharedSynapseParameters::synapses_parameters_)>);
}

TEST(Projection, AdditiveStdpSynapsesKeepTheirSpikeTimes) {
    using AdditiveProjection = Projection<STDP<STDPAdditiveRule, DeltaSynapse>>;
    AdditiveProjection projection(
        UID(), UID(),
        [](size_t i) {
            AdditiveProjection::Synapse synapse{};
            // Call i sets presynaptic spike times {i, i + 3}, so synapse 1 holds {1, 4}.
            std::get<0>(synapse).rule_.presynaptic_spike_times_ = {i, i + 3};
            return std::optional(synapse);
        },
        2);
    EXPECT_EQ(std::get<0>(std::as_const(projection)[1]).rule_.presynaptic_spike_times_,
              (std::vector<uint64_t>{1, 4}));
}

TEST(Projection, VariantAlternativesFollowTheSynapseModelOrder) {
    // Projections are aligned to 64 bytes.
    static_assert(alignof(DeltaProjection) == 64);
    static_assert(std::variant_size_v<AllProjectionsVariant> == 3);
    static_assert(std::is_same_v<std::variant_alternative_t<1, AllProjectionsVariant>,
                                 Projection<STDP<STDPAdditiveRule, DeltaSynapse>>>);
    static_assert(std::is_same_v<std::variant_alternative_t<2, AllProjectionsVariant>,
                                 Projection<STDP<STDPSynapticResourceRule, DeltaSynapse>>>);
    const AllProjectionsVariant variant = DeltaProjection(UID(), UID());
    // The delta projection is alternative 0.
    EXPECT_EQ(variant.index(), 0U);
}

}  // namespace
}  // namespace ryn::core
