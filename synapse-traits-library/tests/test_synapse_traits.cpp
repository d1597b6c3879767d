/*
 * Checks the synapse parameter records at compile time and at run time: their type properties,
 * their default values, and how the additive rule's spike vectors behave when copied and moved. It
 * also pins the OutputType numbers and checks that the model list and its names agree.
 */
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include <ryn/synapse-traits/all_traits.h>

namespace ryn::synapse_traits {
namespace {

using DeltaRecord = synapse_parameters<DeltaSynapse>;
using AdditiveRecord = synapse_parameters<STDP<STDPAdditiveRule, DeltaSynapse>>;
using ResourceRecord = synapse_parameters<STDP<STDPSynapticResourceRule, DeltaSynapse>>;

// Delta and resource-STDP records hold only scalars, so they may be copied byte-wise. The additive
// record is left out because its vectors make it non-trivially copyable.
static_assert(std::is_trivially_copyable_v<DeltaRecord>);
static_assert(std::is_trivially_copyable_v<ResourceRecord>);
static_assert(std::is_same_v<ResourceRecord::RuleType, STDPSynapticResourceRule<DeltaSynapse>>);
// Each STDP record derives from the delta record, which lets expect_delta_defaults take an
// additive or resource record through a base reference.
static_assert(std::is_base_of_v<DeltaRecord, AdditiveRecord>);
// Neither model keeps any data shared across a projection.
static_assert(std::is_empty_v<shared_synapse_parameters<DeltaSynapse>>);
static_assert(std::is_empty_v<shared_synapse_parameters<STDP<STDPAdditiveRule, DeltaSynapse>>>);
// OutputType must stay a four-byte signed type, matching its int32_t base.
static_assert(sizeof(OutputType) == 4 && std::is_signed_v<std::underlying_type_t<OutputType>>);

void expect_delta_defaults(const DeltaRecord& r) {
    EXPECT_EQ(r.weight_, 0.0F);
    EXPECT_EQ(r.delay_, 1U);
    EXPECT_EQ(r.output_type_, OutputType::EXCITATORY);
}

TEST(SynapseParameters, Defaults) {
    expect_delta_defaults(DeltaRecord{});

    const AdditiveRecord additive;
    expect_delta_defaults(additive);
    EXPECT_EQ(additive.rule_.tau_plus_, 10.0F);
    EXPECT_EQ(additive.rule_.tau_minus_, 10.0F);
    EXPECT_TRUE(additive.rule_.presynaptic_spike_times_.empty());
    EXPECT_TRUE(additive.rule_.postsynaptic_spike_times_.empty());

    const ResourceRecord resource;
    expect_delta_defaults(resource);
    EXPECT_EQ(resource.rule_.synaptic_resource_, 0.0F);
    EXPECT_EQ(resource.rule_.w_min_, 0.0F);
    EXPECT_EQ(resource.rule_.w_max_, 1.0F);
    EXPECT_EQ(resource.rule_.d_u_, 0.0F);
    EXPECT_EQ(resource.rule_.dopamine_plasticity_period_, 0U);
    EXPECT_EQ(resource.rule_.last_spike_step_, 0U);
    EXPECT_FALSE(resource.rule_.had_hebbian_update_);
    EXPECT_FALSE(resource.rule_.has_contributed_);
}

// A copy gets its own vectors: pushing 9 onto the copy leaves the source at {3, 7}. Moving
// transfers the vectors and leaves the source's vectors empty, as std::vector does with its
// default allocator. assigned ends with {3, 7, 9}, taken from the copy.
TEST(SynapseParameters, AdditiveRecordsOwnTheirSpikeTimes) {
    AdditiveRecord source;
    source.weight_ = 0.5F;
    source.rule_.presynaptic_spike_times_ = {3, 7};
    source.rule_.postsynaptic_spike_times_ = {4};
    AdditiveRecord copy = source;
    copy.rule_.presynaptic_spike_times_.push_back(9);
    EXPECT_EQ(source.rule_.presynaptic_spike_times_, (std::vector<uint64_t>{3, 7}));

    const AdditiveRecord moved = std::move(source);
    EXPECT_EQ(moved.weight_, 0.5F);
    EXPECT_EQ(moved.rule_.presynaptic_spike_times_, (std::vector<uint64_t>{3, 7}));
    EXPECT_TRUE(source.rule_.presynaptic_spike_times_.empty());
    EXPECT_TRUE(source.rule_.postsynaptic_spike_times_.empty());

    AdditiveRecord assigned;
    assigned = std::move(copy);
    EXPECT_EQ(assigned.rule_.presynaptic_spike_times_, (std::vector<uint64_t>{3, 7, 9}));
    EXPECT_TRUE(copy.rule_.presynaptic_spike_times_.empty());
}

// Pins each enumerator's integer value, so renumbering or reordering them fails this test.
TEST(OutputType, Values) {
    EXPECT_EQ(static_cast<int>(OutputType::EXCITATORY), 0);
    EXPECT_EQ(static_cast<int>(OutputType::INHIBITORY_CURRENT), 1);
    EXPECT_EQ(static_cast<int>(OutputType::INHIBITORY_CONDUCTANCE), 2);
    EXPECT_EQ(static_cast<int>(OutputType::DOPAMINE), 3);
    EXPECT_EQ(static_cast<int>(OutputType::BLOCKING), 4);
}

// Index 2 of AllSynapses is the resource STDP model, and element 2 of synapses_names must be its
// name. Adding a model means extending both lists in the same order.
TEST(SynapseModels, NamesFollowTheModelOrder) {
    static_assert(boost::mp11::mp_size<AllSynapses>::value == 3);
    static_assert(
        boost::mp11::mp_find<AllSynapses, STDP<STDPSynapticResourceRule, DeltaSynapse>>::value ==
        2);
    EXPECT_EQ(std::string(std::get<0>(synapses_names)), "DeltaSynapse");
    EXPECT_EQ(std::string(std::get<1>(synapses_names)), "AdditiveSTDPDeltaSynapse");
    EXPECT_EQ(std::string(std::get<2>(synapses_names)), "SynapticResourceSTDPDeltaSynapse");
}

}  // namespace
}  // namespace ryn::synapse_traits
