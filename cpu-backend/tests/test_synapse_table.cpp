#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "synapse_table.h"

namespace {

using ryn::backends::cpu::SynapseTable;
using ryn::backends::cpu::SynapseTarget;

// Grouping by source against a literal filter of the input list, sparse and huge sources included.
TEST(SynapseTable, FindsEachSourcesSynapsesInGivenOrder) {
    std::mt19937 random(99);
    const std::vector<uint64_t> sources = {0, 1, 2, 7, 1000, 4294967295ULL, 1ULL << 40};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<uint64_t, SynapseTarget>> synapses;
        const size_t count = random() % 50;
        for (size_t i = 0; i < count; ++i) {
            synapses.push_back({sources[random() % sources.size()],
                                {static_cast<uint32_t>(i), static_cast<float>(random() % 9),
                                 static_cast<uint32_t>(1 + random() % 3)}});
        }
        const SynapseTable table(synapses);
        for (uint64_t source :
             {0ULL, 1ULL, 2ULL, 3ULL, 7ULL, 999ULL, 1000ULL, 4294967295ULL, 1ULL << 40, ~0ULL}) {
            std::vector<uint32_t> expected;
            for (const auto& [from, target] : synapses) {
                if (from == source) expected.push_back(target.neuron);
            }
            std::vector<uint32_t> found;
            for (const SynapseTarget& target : table.find(source)) found.push_back(target.neuron);
            EXPECT_EQ(found, expected) << source;
        }
    }
    EXPECT_TRUE(SynapseTable().find(0).empty());
}

}  // namespace
