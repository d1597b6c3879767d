/*
 * Tests how ZorbiBackend takes in populations and projections. It checks which types it names and
 * accepts, and the order and variant alternative each stored entry keeps. It checks how a refused
 * type or out-of-range neuron record stops loading while entries before it stay, and how removal
 * by UID behaves. It also rebuilds the formula of pair_uid_hash by hand.
 */
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ryn/backends/zorbi/backend.h>

#include "backend_inspector.h"
#include "log_capture.h"

namespace ryn::backends::zorbi {
namespace {

namespace nt = neuron_traits;
namespace st = synapse_traits;

// Every neuron gets the default record of its type.
template <typename Neuron>
core::Population<Neuron> population(size_t count) {
    return core::Population<Neuron>(
        [](size_t) { return nt::neuron_parameters<Neuron>{}; }, count);
}

template <typename Synapse>
core::Projection<Synapse> projection() {
    return core::Projection<Synapse>(core::UID(), core::UID());
}

using ResourceZorbiLIF = nt::SynapticResourceSTDPNeuron<nt::ZorbiLIF>;
using ResourceDelta = st::STDP<st::STDPSynapticResourceRule, st::DeltaSynapse>;
using AdditiveDelta = st::STDP<st::STDPAdditiveRule, st::DeltaSynapse>;

struct Fixture : ::testing::Test {
    std::shared_ptr<core::Backend> created = ZorbiBackend::create();
    ZorbiBackend& backend = static_cast<ZorbiBackend&>(*created);

    const auto& populations() const { return ZorbiBackendInspector::populations(backend); }
    const auto& projections() const { return ZorbiBackendInspector::projections(backend); }
};

using ZorbiTypeSupport = Fixture;

// Indexes 0 and 1 are the positions of the plain and resource-STDP types in the stored variants,
// as KeepsSupportedPopulationsInOrder shows. Plasticity is still reported unsupported, and with
// nothing loaded the checked range ends are null.
TEST_F(ZorbiTypeSupport, NamesAndIndexes) {
    EXPECT_EQ(backend.get_supported_neurons(),
              (std::vector<std::string>{"ZorbiLIF", "SynapticResourceSTDPZorbiLIFNeuron"}));
    EXPECT_EQ(backend.get_supported_synapses(),
              (std::vector<std::string>{"DeltaSynapse", "SynapticResourceSTDPDeltaSynapse"}));
    EXPECT_EQ(backend.get_supported_population_indexes(), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(backend.get_supported_projection_indexes(), (std::vector<size_t>{0, 1}));
    EXPECT_FALSE(backend.plasticity_supported());
    const auto data = backend.get_network_data();
    EXPECT_EQ(data.population_range.first, nullptr);
    EXPECT_EQ(data.projection_range.second, nullptr);
}

// The UID hash plus 0x9e3779b9 plus index 7 is xored with itself shifted right by 32, 32 and
// finally 28 bits. A multiplication by the same constant follows each of the first two shifts, all
// in wrapping 64-bit arithmetic. Indexes 7 and 8 must hash apart.
TEST_F(ZorbiTypeSupport, PairUidHashCombinesUidHashWithIndex) {
    const core::UID uid(std::array<uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                15, 16});
    uint64_t x = core::uid_hash{}(uid) + 0x9e3779b9ULL + 7;
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 28;
    EXPECT_EQ(ZorbiBackend::pair_uid_hash{}({uid, 7}), x);
    EXPECT_NE(ZorbiBackend::pair_uid_hash{}({uid, 7}), ZorbiBackend::pair_uid_hash{}({uid, 8}));
}

using ZorbiNetworkLoading = Fixture;

// Given order is kept, so the resource population, given first, sits at position 0 holding
// alternative 1. An empty load leaves nothing, so each load replaces what the last one kept.
TEST_F(ZorbiNetworkLoading, KeepsSupportedPopulationsInOrder) {
    const auto plain = population<nt::ZorbiLIF>(3);
    const auto resource = population<ResourceZorbiLIF>(2);
    core::testing::LogCapture log;
    backend.load_all_populations({resource, plain});
    EXPECT_EQ(log.text(), "warning Loading populations [2]\nwarning All populations loaded [2]\n");
    ASSERT_EQ(populations().size(), 2U);
    EXPECT_EQ(populations()[0].index(), 1U);
    EXPECT_EQ(std::get<1>(populations()[0]).get_uid(), resource.get_uid());
    EXPECT_EQ(std::get<0>(populations()[1]).size(), 3U);

    backend.load_all_populations({});
    EXPECT_TRUE(populations().empty());
}

// Loading stops at the first unsupported type. Given DUDAVE first, nothing stays. Given one
// ZorbiLIF before it, that one stays, and the ZorbiLIF after it is never loaded.
TEST_F(ZorbiNetworkLoading, RefusedPopulationKeepsWhatCameBefore) {
    const auto zorbi = population<nt::ZorbiLIF>(1);
    const auto dudave = population<nt::DUDAVENeuron>(1);
    struct Case {
        std::vector<core::AllPopulationsVariant> given;
        size_t kept;
    };
    const Case cases[] = {{{dudave, zorbi}, 0}, {{zorbi, dudave, zorbi}, 1}};
    for (const auto& c : cases) {
        core::testing::LogCapture log;
        try {
            backend.load_all_populations(c.given);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Type is not supported.");
        }
        EXPECT_EQ(populations().size(), c.kept);
        EXPECT_EQ(log.text().find("All populations loaded"), std::string::npos);
    }
}

// The chip keeps potentials as signed 16-bit values: thresholds and reset values above 32767
// are refused as they are loaded, naming the population, the neuron, the field and the value;
// the populations before the refused one stay, as for a refused type.
TEST_F(ZorbiNetworkLoading, RefusesRecordsTheChipCannotHold) {
    using Record = nt::neuron_parameters<nt::ZorbiLIF>;
    struct Case {
        const char* field;
        void (*set)(Record&, uint16_t);
        uint16_t value;
        const char* why;  // empty: loaded
    };
    const auto ath = [](Record& r, uint16_t v) { r.activation_threshold_ = v; };
    const auto bth = [](Record& r, uint16_t v) { r.negative_activation_threshold_ = v; };
    const auto reset = [](Record& r, uint16_t v) { r.potential_reset_value_ = v; };
    // The fields are uint16_t but the chip holds signed 16-bit potentials, so 32767 is accepted
    // and 32768 refused. A refused reset value is reported as what the chip would hold: 40000 -
    // 65536 = -25536, and 32768 gives -32768.
    const Case cases[] = {
        {"activation_threshold_", ath, 32767, ""},
        {"activation_threshold_", ath, 32768,
         "the chip compares it with a signed 16-bit potential, which never reaches it, so the "
         "neuron would never spike"},
        {"activation_threshold_", ath, 65535, "which never reaches it"},
        {"negative_activation_threshold_", bth, 32767, ""},
        {"negative_activation_threshold_", bth, 32768,
         "the chip compares its negative with a signed 16-bit potential, which never falls below "
         "it, so the threshold would never act"},
        {"potential_reset_value_", reset, 32767, ""},
        {"potential_reset_value_", reset, 40000,
         "the chip keeps a potential as a signed 16-bit value, so it would hold -25536 instead"},
        {"potential_reset_value_", reset, 32768, "so it would hold -32768 instead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.field, c.value));
        const auto before = population<nt::ZorbiLIF>(2);
        std::vector<Record> records(3);
        c.set(records[2], c.value);
        // The generator holds its own copy of records; neuron 2, the last, carries the tested
        // value.
        const core::Population<nt::ZorbiLIF> refused(
            [records](size_t i) { return std::optional(records[i]); }, records.size());
        core::testing::LogCapture log;
        if (std::string(c.why).empty()) {
            backend.load_all_populations({before, refused});
            EXPECT_EQ(populations().size(), 2U);
            continue;
        }
        try {
            backend.load_all_populations({before, refused, population<nt::ZorbiLIF>(1)});
            ADD_FAILURE() << "loaded";
        } catch (const std::invalid_argument& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.find(fmt::format("neuron 2 of population {} has {} {}, out of range "
                                            "0..32767: ",
                                            refused.get_uid(), c.field, c.value)),
                      0U)
                << text;
            EXPECT_NE(text.find(c.why), std::string::npos) << text;
        }
        // Only the population before the refused one stays; the one after it is never loaded.
        ASSERT_EQ(populations().size(), 1U);
        EXPECT_EQ(std::get<0>(populations()[0]).get_uid(), before.get_uid());
        EXPECT_EQ(log.text().find("All populations loaded"), std::string::npos);
    }
    // The resource-STDP alternative carries the same fields.
    nt::neuron_parameters<ResourceZorbiLIF> resource;
    resource.potential_reset_value_ = 50000;
    const core::Population<ResourceZorbiLIF> learning(
        [resource](size_t) { return std::optional(resource); }, 1);
    EXPECT_THROW(backend.load_all_populations({learning}), std::invalid_argument);
    EXPECT_TRUE(populations().empty());
}

// Projections follow the population rules: order is kept, and loading stops at the unsupported
// additive STDP projection, keeping only the delta projection before it.
TEST_F(ZorbiNetworkLoading, RefusedProjectionKeepsWhatCameBefore) {
    const auto delta = projection<st::DeltaSynapse>();
    const auto resource = projection<ResourceDelta>();
    backend.load_all_projections({resource, delta});
    ASSERT_EQ(projections().size(), 2U);
    EXPECT_EQ(projections()[0].index(), 1U);

    EXPECT_THROW(backend.load_all_projections({delta, projection<AdditiveDelta>(), delta}),
                 std::runtime_error);
    ASSERT_EQ(projections().size(), 1U);
    EXPECT_EQ(std::get<0>(projections()[0]).get_uid(), delta.get_uid());
}

// An unknown UID is skipped and the survivors keep their order. One projection loaded twice makes
// two entries, and each listed UID removes one. Listing it twice then removes the last entry and
// finds nothing for the second, without an error.
TEST_F(ZorbiNetworkLoading, RemovalSkipsUnknownUidsAndKeepsOrder) {
    const auto a = population<nt::ZorbiLIF>(1);
    const auto b = population<nt::ZorbiLIF>(1);
    const auto c = population<nt::ZorbiLIF>(1);
    backend.load_all_populations({a, b, c});
    backend.remove_populations({core::UID(), b.get_uid()});
    ASSERT_EQ(populations().size(), 2U);
    EXPECT_EQ(std::get<0>(populations()[0]).get_uid(), a.get_uid());
    EXPECT_EQ(std::get<0>(populations()[1]).get_uid(), c.get_uid());

    const auto p = projection<st::DeltaSynapse>();
    backend.load_all_projections({p, p});
    backend.remove_projections({p.get_uid()});
    EXPECT_EQ(projections().size(), 1U);
    backend.remove_projections({p.get_uid(), p.get_uid()});
    EXPECT_TRUE(projections().empty());
}

}  // namespace
}  // namespace ryn::backends::zorbi
