/*
 * Tests the lookup index behind Projection::find_synapses, comparing lookups with a linear scan of
 * every synapse. The comparison runs over fixed cases, every removal method and a random sequence
 * of additions, removals and in-place writes. index_is_current probes whether the cached index is
 * still marked current. FlagAfterEachOperation records which operations leave it stale: structural
 * changes and non-const access do, while the generator constructor, copying, const access, locking
 * and a lookup leave it current. remove_by_index is checked against erasing one position at a
 * time.
 */
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ryn/core/projection.h>

#include "../impl/projection_index.h"

namespace ryn::core {
namespace {

using DeltaProjection = Projection<synapse_traits::DeltaSynapse>;
using Synapse = DeltaProjection::Synapse;
using Search = DeltaProjection::Search;
using Connections = std::vector<std::pair<size_t, size_t>>;

DeltaProjection projection_of(const Connections& connections) {
    return DeltaProjection(
        UID(), UID(),
        [&](size_t i) {
            // The generator reads connections by reference, so the list must outlive construction;
            // call i yields a synapse with connection i.
            return std::optional(Synapse{{}, connections[i].first, connections[i].second});
        },
        connections.size());
}

Connections connections_of(const DeltaProjection& projection) {
    Connections result;
    for (const auto& synapse : projection)
        result.emplace_back(std::get<1>(synapse), std::get<2>(synapse));
    return result;
}

std::vector<size_t> sorted_find(const DeltaProjection& projection, size_t neuron, Search search) {
    auto numbers = projection.find_synapses(neuron, search);
    // The result is sorted so comparisons do not depend on the order in which find_synapses
    // returns numbers.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Literal reference: scan every synapse.
std::vector<size_t> scan(const DeltaProjection& projection, size_t neuron, Search search) {
    std::vector<size_t> numbers;
    for (size_t i = 0; i < projection.size(); ++i) {
        const auto& synapse = projection[i];
        // Element 1 is the presynaptic neuron and element 2 the postsynaptic one.
        const size_t key =
            search == Search::by_presynaptic ? std::get<1>(synapse) : std::get<2>(synapse);
        if (key == neuron) numbers.push_back(i);
    }
    return numbers;
}

// Whether the projection's index is current, probed on a copy: a synapse changed behind the
// index's back is found at its new place only if the lookup rebuilds the index.
bool index_is_current(const DeltaProjection& projection) {
    DeltaProjection copy = projection;
    constexpr size_t probe = 1'000'000'007;
    // Writing through a const_cast of const access changes the synapse without marking the index
    // stale, because const access leaves the index flag alone.
    std::get<2>(const_cast<Synapse&>(std::as_const(copy)[0])) = probe;
    // No synapse uses the probe value, so it is found only after a rebuild; an empty result means
    // the copied index was still current.
    return copy.find_synapses(probe, Search::by_postsynaptic).empty();
}

// Synapse 0 connects 0 to 1, synapse 1 connects 0 to 2 and synapse 2 connects 1 to 1.
const Connections sample = {{0, 1}, {0, 2}, {1, 1}};

struct FindCase {
    size_t neuron;
    Search search;
    std::vector<size_t> expected;
};

TEST(ConnectionIndex, FindSynapses) {
    // Neurons without synapses in the chosen direction, and the out-of-range Search value 2, both
    // yield an empty list rather than an error.
    const FindCase cases[] = {
        {0, Search::by_presynaptic, {0, 1}},  {1, Search::by_presynaptic, {2}},
        {1, Search::by_postsynaptic, {0, 2}}, {2, Search::by_postsynaptic, {1}},
        {5, Search::by_presynaptic, {}},      {0, Search::by_postsynaptic, {}},
        {0, static_cast<Search>(2), {}},
    };
    const auto projection = projection_of(sample);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.neuron);
        EXPECT_EQ(sorted_find(projection, c.neuron, c.search), c.expected);
    }
}

struct RemovalCase {
    std::string name;
    std::function<size_t(DeltaProjection&)> remove;
    size_t removed;
    Connections left;
};

TEST(ConnectionIndex, RemovalsLeaveTheRestInOrderAndTheIndexStale) {
    // Each case reports how many synapses its call removed; removing postsynaptic 1 drops synapses
    // 0 and 2, leaving only (0, 2).
    const RemovalCase cases[] = {
        {"postsynaptic 1",
         [](auto& p) { return p.remove_postsynaptic_neuron_synapses(1); },
         2,
         {{0, 2}}},
        {"postsynaptic 7", [](auto& p) { return p.remove_postsynaptic_neuron_synapses(7); }, 0,
         sample},
        {"presynaptic 0",
         [](auto& p) { return p.remove_presynaptic_neuron_synapses(0); },
         2,
         {{1, 1}}},
        {"presynaptic 7", [](auto& p) { return p.remove_presynaptic_neuron_synapses(7); }, 0,
         sample},
        {"synapse 0",
         [](auto& p) {
             p.remove_synapse(0);
             return size_t{1};
         },
         1,
         {{0, 2}, {1, 1}}},
        {"synapse 2",
         [](auto& p) {
             p.remove_synapse(2);
             return size_t{1};
         },
         1,
         {{0, 1}, {0, 2}}},
        {"never", [](auto& p) { return p.remove_synapse_if([](const Synapse&) { return false; }); },
         0, sample},
        {"always",
         [](auto& p) { return p.remove_synapse_if([](const Synapse&) { return true; }); },
         3,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto projection = projection_of(sample);
        // A lookup first makes the index current, so the later check shows that the removal itself
        // marked it stale.
        projection.find_synapses(0, Search::by_presynaptic);
        EXPECT_EQ(c.remove(projection), c.removed);
        EXPECT_EQ(connections_of(projection), c.left);
        // index_is_current reads synapse 0 of a copy, so it needs a non-empty projection.
        if (projection.size() > 0) {
            EXPECT_FALSE(index_is_current(projection));
        }
        for (size_t neuron = 0; neuron < 3; ++neuron) {
            for (const auto search : {Search::by_presynaptic, Search::by_postsynaptic}) {
                // After the removal, lookups in both directions still match a scan.
                EXPECT_EQ(sorted_find(projection, neuron, search),
                          scan(projection, neuron, search));
            }
        }
    }
}

TEST(ConnectionIndex, RemoveSynapseRejectsANumberOutOfRange) {
    auto projection = projection_of(sample);
    // A number equal to the size is out of range, and the projection is left as it was.
    EXPECT_THROW(projection.remove_synapse(3), std::out_of_range);
    EXPECT_EQ(connections_of(projection), sample);
}

TEST(ConnectionIndex, RemoveSynapseIfCallsThePredicateOnceInOrder) {
    auto projection = projection_of(sample);
    std::vector<size_t> seen;
    const size_t removed = projection.remove_synapse_if([&](const Synapse& synapse) {
        seen.push_back(std::get<2>(synapse));
        return std::get<2>(synapse) == 2;
    });
    EXPECT_EQ(removed, 1U);
    // The predicate saw the postsynaptic indexes of synapses 0, 1 and 2 in order, each once, and
    // only synapse 1 was removed.
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 1}));
    // An empty predicate throws only when there is a synapse to test; on an empty projection it is
    // never called and nothing is removed.
    EXPECT_THROW(projection.remove_synapse_if({}), std::bad_function_call);
    DeltaProjection empty{UID(), UID()};
    EXPECT_EQ(empty.remove_synapse_if({}), 0U);
}

struct FlagCase {
    std::string name;
    std::function<void(DeltaProjection&)> operation;
    bool current_after;
};

TEST(ConnectionIndex, FlagAfterEachOperation) {
    const FlagCase cases[] = {
        {"generator constructor", [](auto&) {}, true},
        {"copy", [](auto& p) { p = DeltaProjection(std::as_const(p)); }, true},
        {"add_synapses", [](auto& p) { p.add_synapses({}, 0); }, false},
        {"find_synapses",
         [](auto& p) {
             p.add_synapses({}, 0);
             // A lookup rebuilds a stale index even for Search value 2, which finds nothing.
             p.find_synapses(0, static_cast<Search>(2));
         },
         true},
        {"lock and unlock",
         [](auto& p) {
             p.unlock_weights();
             p.lock_weights();
         },
         true},
        {"const access",
         [](auto& p) {
             std::as_const(p)[0];
             std::as_const(p).begin();
         },
         true},
        {"non-const operator[]", [](auto& p) { p[0]; }, false},
        {"non-const iteration",
         [](auto& p) {
             // Non-const iteration marks the index stale even though nothing is written, as
             // non-const operator[] does in the case above.
             for (auto& synapse : p) (void)synapse;
         },
         false},
        {"remove_synapse", [](auto& p) { p.remove_synapse(0); }, false},
        {"remove_postsynaptic", [](auto& p) { p.remove_postsynaptic_neuron_synapses(2); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto projection = projection_of(sample);
        c.operation(projection);
        EXPECT_EQ(index_is_current(projection), c.current_after);
    }
}

TEST(ConnectionIndex, WritingThroughOperatorBracketIsSeenByTheNextLookup) {
    auto projection = projection_of(sample);
    EXPECT_EQ(sorted_find(projection, 1, Search::by_postsynaptic), (std::vector<size_t>{0, 2}));
    // A write through non-const operator[] moves synapse 0 from postsynaptic 1 to 4 for the next
    // lookup.
    std::get<2>(projection[0]) = 4;
    EXPECT_EQ(sorted_find(projection, 1, Search::by_postsynaptic), (std::vector<size_t>{2}));
    EXPECT_EQ(sorted_find(projection, 4, Search::by_postsynaptic), (std::vector<size_t>{0}));
    // Setting every presynaptic index to 9 through non-const iteration puts all three synapses
    // under neuron 9.
    for (auto& synapse : projection) std::get<1>(synapse) = 9;
    EXPECT_EQ(sorted_find(projection, 9, Search::by_presynaptic), (std::vector<size_t>{0, 1, 2}));
}

TEST(ConnectionIndex, LookupsMatchAFullScanThroughRandomChanges) {
    std::mt19937 random(11);
    // Neuron indexes are drawn from 0 to 11, so collisions and repeated removals are common.
    const auto neuron = [&] { return static_cast<size_t>(random() % 12); };
    DeltaProjection projection{UID(), UID()};
    for (int step = 0; step < 400; ++step) {
        // Cases 0 to 4 add up to 7 synapses, remove by postsynaptic or presynaptic neuron, remove
        // one synapse, or rewrite one presynaptic index; case 5 changes nothing, so a lookup is
        // repeated with no change in between.
        switch (random() % 6) {
            case 0:
                projection.add_synapses(
                    [&](size_t) {
                        return std::optional(Synapse{{}, neuron(), neuron()});
                    },
                    random() % 8);
                break;
            case 1:
                projection.remove_postsynaptic_neuron_synapses(neuron());
                break;
            case 2:
                projection.remove_presynaptic_neuron_synapses(neuron());
                break;
            case 3:
                if (projection.size() > 0) projection.remove_synapse(random() % projection.size());
                break;
            case 4:
                if (projection.size() > 0)
                    std::get<1>(projection[random() % projection.size()]) = neuron();
                break;
            default:
                break;
        }
        for (size_t id = 0; id < 12; ++id) {
            for (const auto search : {Search::by_presynaptic, Search::by_postsynaptic}) {
                // ASSERT stops the test at the first mismatch, so the failure points at the step
                // that broke the index.
                ASSERT_EQ(sorted_find(projection, id, search), scan(projection, id, search));
            }
        }
    }
}

TEST(RemoveByIndex, RemovesTheGivenPositions) {
    const std::vector<char> letters = {'a', 'b', 'c', 'd', 'e'};
    // In every case the positions are ascending and without repeats.
    const std::pair<std::vector<size_t>, std::vector<char>> cases[] = {
        {{1, 3}, {'a', 'c', 'e'}},   {{}, letters},         {{0}, {'b', 'c', 'd', 'e'}},
        {{4}, {'a', 'b', 'c', 'd'}}, {{0, 1, 2, 3, 4}, {}},
    };
    for (const auto& [positions, expected] : cases) {
        auto data = letters;
        // Positions {1, 3} drop 'b' and 'd', leaving a, c and e.
        remove_by_index(data, positions);
        EXPECT_EQ(data, expected);
    }
}

TEST(RemoveByIndex, MatchesOneEraseAtATimeOnRandomInput) {
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> data(random() % 30);
        for (auto& value : data) value = static_cast<int>(random());
        std::vector<size_t> positions;
        for (size_t i = 0; i < data.size(); ++i) {
            // About a third of the positions are chosen, ascending and distinct by construction.
            if (random() % 3 == 0) positions.push_back(i);
        }
        auto expected = data;
        for (size_t k = 0; k < positions.size(); ++k) {
            // Each earlier erase shifts later elements down by one, so the k-th position is
            // reduced by k; for {1, 3}, position 1 and then position 2 are erased.
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(positions[k] - k));
        }
        remove_by_index(data, positions);
        EXPECT_EQ(data, expected);
    }
}

}  // namespace
}  // namespace ryn::core
