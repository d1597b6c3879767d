/*
 * Checks the record types of the neuron models at compile time and at run time: the DUDAVE,
 * resource-DUDAVE and Zorbi records must stay trivially copyable, the resource-Zorbi record must
 * derive from the Zorbi record, and ISIPeriodType must stay a 4-byte signed enum. The run-time
 * tests pin every default field value, then check that a resource record built from a base record
 * keeps the base fields. They also check that the model list AllNeurons and the names in
 * neurons_names keep the same order.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

#include <boost/mp11/algorithm.hpp>
#include <gtest/gtest.h>

#include <ryn/neuron-traits/all_traits.h>

namespace ryn::neuron_traits {
namespace {

using DudaveRecord = neuron_parameters<DUDAVENeuron>;
using ResourceDudaveRecord = neuron_parameters<SynapticResourceSTDPNeuron<DUDAVENeuron>>;
using ZorbiRecord = neuron_parameters<ZorbiLIF>;
using ResourceZorbiRecord = neuron_parameters<SynapticResourceSTDPNeuron<ZorbiLIF>>;

// A member with a non-trivial copy, move or destructor added to any of these records fails the
// build here; the resource-Zorbi record is only checked for its base class.
static_assert(std::is_trivially_copyable_v<DudaveRecord>);
static_assert(std::is_trivially_copyable_v<ResourceDudaveRecord>);
static_assert(std::is_trivially_copyable_v<ZorbiRecord>);
static_assert(std::is_base_of_v<ZorbiRecord, ResourceZorbiRecord>);
static_assert(sizeof(ISIPeriodType) == 4 &&
              std::is_signed_v<std::underlying_type_t<ISIPeriodType>>);

void expect_dudave_defaults(const DudaveRecord& r) {
    // EXPECT_EQ compares exactly, so a default such as -0.3 must be stored as that same double; a
    // float field holding -0.3F would not equal it.
    EXPECT_EQ(r.n_time_steps_since_last_firing_, std::numeric_limits<size_t>::max());
    EXPECT_EQ(r.activation_threshold_, 1.0);
    EXPECT_EQ(r.reversal_inhibitory_potential_, -0.3);
    EXPECT_EQ(r.min_potential_, -1.0e9);
    EXPECT_EQ(r.total_blocking_period_, 9223372036854775807LL);
    // The fields expected to be zero go into one double array so that one loop checks them all.
    const double zero_doubles[] = {r.additional_threshold_,
                                   r.dynamic_threshold_,
                                   r.threshold_decay_,
                                   r.threshold_increment_,
                                   r.postsynaptic_trace_,
                                   r.postsynaptic_trace_decay_,
                                   r.postsynaptic_trace_increment_,
                                   r.inhibitory_conductance_,
                                   r.inhibitory_conductance_decay_,
                                   r.potential_,
                                   r.pre_impact_potential_,
                                   r.potential_decay_,
                                   r.reflexive_weight_,
                                   r.potential_reset_value_,
                                   r.dopamine_value_,
                                   r.stochastic_stimulation_};
    for (const double value : zero_doubles) EXPECT_EQ(value, 0.0);
    // Brace initialisation forbids narrowing, so listing a field of an integer type wider than
    // uint32_t here fails to compile.
    const uint32_t zero_counters[] = {r.bursting_phase_, r.bursting_period_,
                                      r.absolute_refractory_period_,
                                      r.random_number_generator_state_};
    for (const uint32_t value : zero_counters) EXPECT_EQ(value, 0U);
}

// A template, so the same checks run on both resource records, whose resource fields come from the
// one SynapticResourceSTDPNeuron specialisation.
template <class Record>
void expect_resource_defaults(const Record& r) {
    EXPECT_EQ(r.synapse_sum_threshold_coefficient_, 0.0F);
    EXPECT_EQ(r.dopamine_plasticity_time_, 1U);
    EXPECT_EQ(r.free_synaptic_resource_, 1.0F);
    // The threshold defaults to the largest finite float.
    EXPECT_EQ(r.synaptic_resource_threshold_, std::numeric_limits<float>::max());
    EXPECT_EQ(r.resource_drain_coefficient_, 0U);
    EXPECT_EQ(r.stability_, 0.0F);
    EXPECT_EQ(r.stability_change_parameter_, 0.0F);
    EXPECT_EQ(r.stability_change_at_isi_, 0.0F);
    EXPECT_EQ(r.isi_max_, 1U);
    EXPECT_EQ(r.d_h_, 1.0F);
    EXPECT_EQ(r.isi_status_, ISIPeriodType::not_in_period);
    EXPECT_EQ(r.last_step_, 0U);
    EXPECT_EQ(r.last_spike_step_, 0U);
    EXPECT_EQ(r.first_isi_spike_, 0U);
    EXPECT_FALSE(r.is_being_forced_);
}

// The flags default to reset on threshold, sign-following leak, saturation and saving the
// potential at every step.
void expect_zorbi_defaults(const ZorbiRecord& r) {
    EXPECT_FALSE(r.is_diff_);
    EXPECT_TRUE(r.is_reset_);
    EXPECT_TRUE(r.leak_rev_);
    EXPECT_TRUE(r.saturate_);
    EXPECT_FALSE(r.do_not_save_);
    EXPECT_EQ(r.potential_, 0.0F);
    EXPECT_EQ(r.activation_threshold_, 1);
    EXPECT_EQ(r.negative_activation_threshold_, 30000);
    EXPECT_EQ(r.potential_leak_, 0);
    EXPECT_EQ(r.potential_reset_value_, 0);
}

TEST(NeuronParameters, Defaults) {
    expect_dudave_defaults(DudaveRecord{});
    // A resource record binds to the base helper's reference, so the resource specialisation must
    // also keep every base default unchanged.
    expect_dudave_defaults(ResourceDudaveRecord{});
    expect_resource_defaults(ResourceDudaveRecord{});
    expect_zorbi_defaults(ZorbiRecord{});
    expect_zorbi_defaults(ResourceZorbiRecord{});
    expect_resource_defaults(ResourceZorbiRecord{});
}

// The explicit constructor copies the base part and leaves the resource fields at their defaults:
// a threshold of 2.5 and a negative threshold of 7 both survive the conversion.
TEST(NeuronParameters, ResourceRecordFromABaseRecordKeepsTheBaseFields) {
    DudaveRecord base;
    base.activation_threshold_ = 2.5;
    const ResourceDudaveRecord record(base);
    EXPECT_EQ(record.activation_threshold_, 2.5);
    expect_resource_defaults(record);

    ZorbiRecord zorbi;
    zorbi.negative_activation_threshold_ = 7;
    EXPECT_EQ(ResourceZorbiRecord(zorbi).negative_activation_threshold_, 7);
}

// These numeric values are pinned, so reordering or renumbering the enumerators fails here.
TEST(NeuronParameters, ISIPeriodTypeValues) {
    EXPECT_EQ(static_cast<int>(ISIPeriodType::is_forced), 0);
    EXPECT_EQ(static_cast<int>(ISIPeriodType::period_started), 1);
    EXPECT_EQ(static_cast<int>(ISIPeriodType::period_continued), 2);
    EXPECT_EQ(static_cast<int>(ISIPeriodType::not_in_period), 3);
}

// AllNeurons holds 4 models; the name at index i of neurons_names must belong to the model at
// index i of AllNeurons, e.g. ZorbiLIF at 2 and the resource-DUDAVE model at 1.
TEST(NeuronModels, NamesFollowTheModelOrder) {
    static_assert(boost::mp11::mp_size<AllNeurons>::value == 4);
    static_assert(boost::mp11::mp_find<AllNeurons, ZorbiLIF>::value == 2);
    static_assert(
        boost::mp11::mp_find<AllNeurons, SynapticResourceSTDPNeuron<DUDAVENeuron>>::value == 1);
    EXPECT_EQ(std::string(std::get<0>(neurons_names)), "DUDAVENeuron");
    EXPECT_EQ(std::string(std::get<1>(neurons_names)), "SynapticResourceSTDPDUDAVENeuron");
    EXPECT_EQ(std::string(std::get<2>(neurons_names)), "ZorbiLIF");
    EXPECT_EQ(std::string(std::get<3>(neurons_names)), "SynapticResourceSTDPZorbiLIFNeuron");
}

}  // namespace
}  // namespace ryn::neuron_traits
