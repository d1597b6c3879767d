/*
 * Checks SynapseTable against a brute-force filter of the list it is built from. For each probed
 * source, find must return that source's targets in input order. The copy made by shifted(100)
 * must return the same targets with every neuron index raised by 100. for_each must visit the
 * pairs grouped by ascending source, in input order within each group.
 */
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "synapse_table.h"

namespace {

using ryn::backends::cpu::SynapseTable;
using ryn::backends::cpu::SynapseTarget;

// Grouping by source against a literal filter of the input list: sources below the synapse count
// (grouped in place), and sparse and huge ones (sorted).
TEST(SynapseTable, FindsEachSourcesSynapsesInGivenOrder) {
    // A fixed seed makes every round reproducible.
    std::mt19937 random(99);
    const std::vector<uint64_t> sparse = {0, 1, 2, 7, 1000, 4294967295ULL, 1ULL << 40};
    const std::vector<uint64_t> dense = {0, 1, 2, 3, 5, 6};
    for (int round = 0; round < 40; ++round) {
        // Even rounds draw from sparse sources up to 2^40 and may have zero synapses. Odd rounds
        // use dense sources and get at least 7 synapses, so every dense source (at most 6) is
        // below the count.
        const std::vector<uint64_t>& sources = round % 2 == 0 ? sparse : dense;
        std::vector<std::pair<uint64_t, SynapseTarget>> synapses;
        const size_t count = (round % 2 == 0 ? 0 : 7) + random() % 50;
        for (size_t i = 0; i < count; ++i) {
            // The neuron field is the input index i, so it records each synapse's position; the
            // other two target fields are random and never checked.
            synapses.push_back({sources[random() % sources.size()],
                                {static_cast<uint32_t>(i), static_cast<float>(random() % 9),
                                 static_cast<uint32_t>(1 + random() % 3)}});
        }
        const SynapseTable table(synapses);
        const SynapseTable shifted_table = table.shifted(100);
        std::vector<std::pair<uint64_t, uint32_t>> visited;
        table.for_each([&](uint64_t source, const SynapseTarget& target) {
            visited.emplace_back(source, target.neuron);
        });
        std::vector<std::pair<uint64_t, uint32_t>> expected_visits;
        // The probes are ascending and include sources never drawn (4, 999, ~0), which must find
        // nothing. The ascending order also fixes the order expected from for_each.
        for (uint64_t source :
             {0ULL, 1ULL, 2ULL, 3ULL, 4ULL, 5ULL, 6ULL, 7ULL, 999ULL, 1000ULL, 4294967295ULL,
              1ULL << 40, ~0ULL}) {
            std::vector<uint32_t> expected;
            for (const auto& [from, target] : synapses) {
                if (from == source) {
                    expected.push_back(target.neuron);
                    expected_visits.emplace_back(source, target.neuron);
                }
            }
            std::vector<uint32_t> found;
            for (const SynapseTarget& target : table.find(source)) found.push_back(target.neuron);
            EXPECT_EQ(found, expected) << source;
            std::vector<uint32_t> shifted;
            for (const SynapseTarget& target : shifted_table.find(source))
                shifted.push_back(target.neuron - 100);
            EXPECT_EQ(shifted, expected) << source;
        }
        // The visit order must equal the probe order: sources ascending, input order within each.
        EXPECT_EQ(visited, expected_visits);
    }
    // A default-constructed table holds no synapses.
    EXPECT_TRUE(SynapseTable().find(0).empty());
}

}  // namespace
