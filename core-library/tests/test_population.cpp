/*
 * Tests Population, the container of per-neuron parameter records for one neuron model, using
 * ZorbiLIF records whose activation threshold encodes the generator index that produced them as
 * index plus 100. Populations are built or grown by calling a generator once per index and keeping
 * only the records it returns. generator_indexes decodes the thresholds back, so a test can
 * compare a whole population as a plain index list. The tests cover removal by index lists against
 * a one-by-one reference, element access and bulk replacement, per-neuron tags under the
 * neuron_tags tag, copy and move, and the order of AllPopulationsVariant alternatives.
 */
#include <algorithm>
#include <any>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ryn/core/population.h>

#include "log_capture.h"

namespace ryn::core {
namespace {

using neuron_traits::DUDAVENeuron;
using neuron_traits::SynapticResourceSTDPNeuron;
using neuron_traits::ZorbiLIF;
using ZorbiPopulation = Population<ZorbiLIF>;

// Each generated record carries its generator index, so positions can be traced back to calls.
ZorbiPopulation::NeuronParameters record(size_t generator_index) {
    ZorbiPopulation::NeuronParameters parameters;
    // The cast to uint16_t keeps the encoding exact only while index plus 100 fits in 16 bits, and
    // every test here stays far below that.
    parameters.activation_threshold_ = static_cast<uint16_t>(100 + generator_index);
    return parameters;
}

std::vector<size_t> generator_indexes(const ZorbiPopulation& population) {
    std::vector<size_t> result;
    for (const auto& parameters : population) {
        // Inverts record(): a threshold of 102 yields generator index 2.
        result.push_back(parameters.activation_threshold_ - 100U);
    }
    return result;
}

ZorbiPopulation::NeuronGenerator every_index() {
    // Never returns an empty optional, so a population built with count n holds exactly the
    // indexes 0 to n-1.
    return [](size_t i) { return std::optional(record(i)); };
}

ZorbiPopulation population_of(size_t count) {
    return ZorbiPopulation(every_index(), count);
}

struct GeneratorCase {
    size_t count;
    bool skip_odd;
    std::vector<size_t> expected_calls;
    std::vector<size_t> expected_neurons;
};

TEST(Population, GeneratorConstructionCallsEachIndexOnceAndSkipsEmptyResults) {
    // The last case traces skipping: indexes 0 to 4 are all called, the empty results at 1 and 3
    // are dropped, and the kept records close up to positions 0, 1 and 2.
    const GeneratorCase cases[] = {
        {0, false, {}, {}},
        {4, false, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {5, true, {0, 1, 2, 3, 4}, {0, 2, 4}},
    };
    for (const auto& c : cases) {
        std::vector<size_t> calls;
        const ZorbiPopulation population(
            [&](size_t i) -> std::optional<ZorbiPopulation::NeuronParameters> {
                calls.push_back(i);
                if (c.skip_odd && i % 2 == 1) return std::nullopt;
                return record(i);
            },
            c.count);
        EXPECT_EQ(calls, c.expected_calls);
        EXPECT_EQ(generator_indexes(population), c.expected_neurons);
        EXPECT_EQ(population.size(), c.expected_neurons.size());
        // Generator construction adds no tags.
        EXPECT_TRUE(population.get_tags().empty());
    }
}

TEST(Population, ConstructionKeepsTheGivenIdentifierAndLogsTheCount) {
    const UID uid;
    testing::LogCapture log;
    // The form taking an identifier keeps uid, while the other form draws a new non-null one.
    const ZorbiPopulation given(uid, every_index(), 0);
    const ZorbiPopulation random(every_index(), 3);
    EXPECT_EQ(given.get_uid(), uid);
    EXPECT_NE(random.get_uid(), uid);
    EXPECT_TRUE(static_cast<bool>(random.get_uid()));
    // Each construction writes one debug line with the identifier and the count passed in, in
    // construction order.
    EXPECT_EQ(log.text(),
              fmt::format("debug Creating population with UID = {} and number of neurons = 0...\n"
                          "debug Creating population with UID = {} and number of neurons = 3...\n",
                          uid, random.get_uid()));
}

TEST(Population, AddNeuronsRestartsGeneratorIndexesAtZero) {
    auto population = population_of(3);
    std::vector<size_t> calls;
    // New records are appended after the existing ones, and the generator sees indexes from 0
    // again, not from the current size; record(10 + i) makes the appended positions decode as 10
    // and 11.
    population.add_neurons(
        [&](size_t i) {
            calls.push_back(i);
            return std::optional(record(10 + i));
        },
        2);
    EXPECT_EQ(calls, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(generator_indexes(population), (std::vector<size_t>{0, 1, 2, 10, 11}));
}

TEST(Population, GeneratorExceptionPropagatesAndKeepsNeuronsAlreadyAdded) {
    const auto failing = [](size_t i) -> std::optional<ZorbiPopulation::NeuronParameters> {
        if (i == 2) throw std::runtime_error("generator failed");
        return record(i);
    };
    // The exception leaves the constructor, so no population is created.
    EXPECT_THROW(ZorbiPopulation(failing, 4), std::runtime_error);
    auto population = population_of(1);
    EXPECT_THROW(population.add_neurons(failing, 4), std::runtime_error);
    // The one-neuron population (index 0) gained records 0 and 1 before the call at index 2 threw,
    // and they stay.
    EXPECT_EQ(generator_indexes(population), (std::vector<size_t>{0, 0, 1}));
    // An empty generator with a nonzero count throws bad_function_call when it is called.
    EXPECT_THROW(population.add_neurons(ZorbiPopulation::NeuronGenerator{}, 1),
                 std::bad_function_call);
}

struct RemoveCase {
    std::vector<size_t> indexes;
    std::vector<size_t> expected;  // generator indexes of the neurons left
    bool throws;
};

TEST(Population, RemoveNeurons) {
    // The cases show that removal ignores the order and repetition of indexes. Any index past the
    // end throws out_of_range before anything is removed, even when a valid index such as 0 is in
    // the same list.
    const RemoveCase cases[] = {
        {{1, 3}, {0, 2, 4}, false},    {{}, {0, 1, 2, 3, 4}, false},    {{3, 1}, {0, 2, 4}, false},
        {{1, 3, 1}, {0, 2, 4}, false}, {{4, 0, 2, 1, 3}, {}, false},    {{4}, {0, 1, 2, 3}, false},
        {{5}, {0, 1, 2, 3, 4}, true},  {{0, 9}, {0, 1, 2, 3, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.indexes));
        auto population = population_of(5);
        if (c.throws) {
            EXPECT_THROW(population.remove_neurons(c.indexes), std::out_of_range);
        } else {
            population.remove_neurons(c.indexes);
        }
        EXPECT_EQ(generator_indexes(population), c.expected);
    }
}

// Literal reference: erase the distinct indexes one by one, the highest first.
std::vector<size_t> remove_one_by_one(std::vector<size_t> values, std::vector<size_t> indexes) {
    // Sorting, dropping duplicates and erasing from the highest index down keeps each remaining
    // index pointing at its original element; for {3, 1}, element 3 goes first, then element 1.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    return values;
}

TEST(Population, RemoveNeuronsMatchesOneByOneRemovalOnRandomInput) {
    // The fixed seed makes every run draw the same 200 cases.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const size_t size = random() % 40 + 1;
        auto population = population_of(size);
        // Up to size + 4 indexes are drawn from size positions, so duplicates are frequent and an
        // empty list is possible.
        std::vector<size_t> indexes(random() % (size + 5));
        for (auto& index : indexes) index = random() % size;
        const auto expected = remove_one_by_one(generator_indexes(population), indexes);
        population.remove_neurons(indexes);
        EXPECT_EQ(generator_indexes(population), expected);
    }
}

TEST(Population, RemoveNeuronShiftsTheRestDown) {
    auto population = population_of(4);
    population.remove_neuron(1);
    EXPECT_EQ(generator_indexes(population), (std::vector<size_t>{0, 2, 3}));
    // After one removal the last valid index is 2, so 3 throws and the size stays at 3.
    EXPECT_THROW(population.remove_neuron(3), std::out_of_range);
    EXPECT_EQ(population.size(), 3U);
}

TEST(Population, ParameterAccessors) {
    auto population = population_of(3);
    population.set_neuron_parameters(1, record(50));
    // Non-const operator[] returns a writable record.
    population[2].potential_ = 1.5F;
    EXPECT_EQ(population.get_neuron_parameters(1).activation_threshold_, 150);
    EXPECT_EQ(std::as_const(population)[2].potential_, 1.5F);
    EXPECT_EQ(population.get_neurons_parameters().size(), 3U);
    EXPECT_THROW(population.set_neuron_parameters(3, record(0)), std::out_of_range);

    const ZorbiPopulation::NeuronsContainer seven(7, record(9));
    // Bulk replacement sets the neuron count to the new container's size, growing to 7 here and
    // shrinking to 2 below.
    population.set_neurons_parameters(seven);
    EXPECT_EQ(generator_indexes(population), std::vector<size_t>(7, 9));
    population.set_neurons_parameters(ZorbiPopulation::NeuronsContainer(2, record(4)));
    EXPECT_EQ(generator_indexes(population), std::vector<size_t>(2, 4));
}

TEST(Population, NeuronTagsComeFromTheNeuronTagsTag) {
    auto population = population_of(3);
    // With no neuron_tags tag the lookup throws bad_any_cast, and the next check shows it leaves
    // the tag map non-empty, although a generator-built population starts with none.
    EXPECT_THROW(population.get_neuron_tags(0), std::bad_any_cast);
    EXPECT_FALSE(population.get_tags().empty());

    std::vector<TagMap> neuron_tags(3);
    neuron_tags[2]["io_type"] = tags::IOType::output;
    // The per-neuron tags are one TagMap per neuron, stored as a vector under the neuron_tags key
    // of the population's tags.
    population.get_tags()["neuron_tags"] = neuron_tags;
    EXPECT_EQ(population.get_neuron_tags(2).get_tag<tags::IOType>("io_type"), tags::IOType::output);
    // Index 3 is past the three stored maps.
    EXPECT_THROW(population.get_neuron_tags(3), std::out_of_range);
    // Adding and removing neurons leaves the per-neuron tags alone.
    population.remove_neuron(0);
    population.add_neurons(every_index(), 4);
    // The vector keeps three entries while the population now holds 3 - 1 + 4 = 6 neurons.
    EXPECT_EQ(population.get_tags().get_tag<std::vector<TagMap>>("neuron_tags").size(), 3U);
}

TEST(Population, CopiesShareTheIdentifierNotTheRecords) {
    auto source = population_of(2);
    source.get_tags()["io_type"] = tags::IOType::hidden;
    auto copy = source;
    EXPECT_EQ(copy.get_uid(), source.get_uid());
    // Records are copied, so writing to the copy leaves the source's threshold at 100.
    copy[0].activation_threshold_ = 7;
    EXPECT_EQ(source[0].activation_threshold_, 100);
    EXPECT_EQ(copy.get_tags().get_tag<tags::IOType>("io_type"), tags::IOType::hidden);

    const UID uid = source.get_uid();
    const auto moved = std::move(source);
    // The moved-from population still reports the same identifier, so a move does not clear it.
    EXPECT_EQ(source.get_uid(), uid);
    EXPECT_EQ(moved.get_uid(), uid);
    EXPECT_EQ(moved.size(), 2U);
}

TEST(Population, VariantAlternativesFollowTheNeuronModelOrder) {
    // Populations are aligned to 64 bytes.
    static_assert(alignof(ZorbiPopulation) == 64);
    static_assert(std::variant_size_v<AllPopulationsVariant> == 4);
    static_assert(std::is_same_v<std::variant_alternative_t<0, AllPopulationsVariant>,
                                 Population<DUDAVENeuron>>);
    static_assert(std::is_same_v<std::variant_alternative_t<1, AllPopulationsVariant>,
                                 Population<SynapticResourceSTDPNeuron<DUDAVENeuron>>>);
    static_assert(std::is_same_v<std::variant_alternative_t<3, AllPopulationsVariant>,
                                 Population<SynapticResourceSTDPNeuron<ZorbiLIF>>>);
    const AllPopulationsVariant variant = population_of(1);
    // Population<ZorbiLIF> is alternative 2, the slot between the two alternatives asserted around
    // it.
    EXPECT_EQ(variant.index(), 2U);
    const Population<SynapticResourceSTDPNeuron<DUDAVENeuron>> resource(
        [](size_t) {
            return std::optional(
                neuron_traits::neuron_parameters<SynapticResourceSTDPNeuron<DUDAVENeuron>>{});
        },
        2);
    EXPECT_EQ(AllPopulationsVariant(resource).index(), 1U);
}

}  // namespace
}  // namespace ryn::core
