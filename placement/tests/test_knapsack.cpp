/*
 * Checks DynamicKnapsack as used by Neuron, with bins of 512 rows holding at most three weight
 * items each. It covers next-fit packing with splitting, removing bins from the front, deleting
 * rows by weight with refilling, and choosing rows for a last block with pack_remainder. After
 * each change, the bins must agree with the weight index that maps each weight to its per-bin
 * chunk counts, which expect_consistent checks. Seeded random cases repeat the same checks over
 * many shapes.
 */
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <snn/knapsack.h>

namespace snn {
namespace {

using Bins = std::vector<std::vector<WeightChunk>>;
using Neuron = DynamicKnapsack<512, 3>;

// Copies each bin's items in bin order so that whole layouts compare with ==.
Bins bins_of(const Neuron& knapsack) {
    Bins bins;
    for (const auto& bin : knapsack.bins()) bins.push_back(bin.items());
    return bins;
}

// The index must hold exactly one count per item of every bin, and each bin's free rows must
// match its items.
void expect_consistent(const Neuron& knapsack) {
    // Rebuilds the index from the bins. A weight split over two bins appears as two counts; for
    // example, 700 rows of weight 5 give {512, 188}.
    std::map<int, std::multiset<unsigned>> expected;
    for (const auto& bin : knapsack.bins()) {
        unsigned used = 0;
        EXPECT_LE(bin.items().size(), 3u);
        EXPECT_FALSE(bin.items().empty());
        for (const auto& [weight, count] : bin.items()) {
            EXPECT_GT(count, 0u);
            expected[weight].insert(count);
            used += count;
        }
        // A bin's used rows must equal the sum of its counts, and no empty bin or zero-count item
        // may remain.
        EXPECT_EQ(static_cast<int>(used), bin.used());
        EXPECT_LE(used, 512u);
    }
    std::map<int, std::multiset<unsigned>> actual(knapsack.weight_chunks().begin(),
                                                  knapsack.weight_chunks().end());
    EXPECT_EQ(actual, expected);
}

TEST(DynamicKnapsack, PacksNextFitWithSplitting) {
    struct Case {
        std::vector<WeightChunk> counts;
        Bins expected;
    };
    // In the first case, 700 rows of weight 5 fill bin 0 with 512 and spill 188 into bin 1. Then
    // 200 rows of weight -3 and 10 of weight 7 bring bin 1 to 398 rows and three items, so the 10
    // rows of weight 2 open bin 2 even though rows are still free.
    const std::vector<Case> cases = {
        {{{5, 700}, {-3, 200}, {7, 10}, {2, 10}},
         {{{5, 512}}, {{5, 188}, {-3, 200}, {7, 10}}, {{2, 10}}}},
        {{{1, 512}}, {{{1, 512}}}},
        {{{1, 513}}, {{{1, 512}}, {{1, 1}}}},
        {{{1, 10}, {2, 10}, {3, 10}, {4, 10}}, {{{1, 10}, {2, 10}, {3, 10}}, {{4, 10}}}},
        {{{1, 1100}}, {{{1, 512}}, {{1, 512}}, {{1, 76}}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Neuron knapsack;
        knapsack.add_from_container(std::vector<WeightChunk>(c.counts));
        EXPECT_EQ(bins_of(knapsack), c.expected);
        expect_consistent(knapsack);
    }
}

TEST(DynamicKnapsack, PopFrontDropsChunksFromIndex) {
    Neuron knapsack;
    knapsack.add_from_container({{1, 513}});
    // pop_front returns whether the knapsack is now empty. 513 rows make two bins, so the first
    // pop leaves one and returns false; the second returns true and clears the index too.
    EXPECT_FALSE(knapsack.pop_front());
    expect_consistent(knapsack);
    EXPECT_TRUE(knapsack.pop_front());
    EXPECT_TRUE(knapsack.weight_chunks().empty());
}

TEST(DynamicKnapsack, DeleteWeightsRemovesAndRepacks) {
    struct Case {
        std::vector<WeightChunk> counts;
        std::unordered_map<int, unsigned> amounts;
        Bins expected;
        bool empty;
    };
    // With 600 rows of weight 5 split 512 and 88, deleting 100 frees 100 rows of bin 0; the 88
    // move up and merge into 500, and the emptied bin is dropped. Deleting all of weight 2 frees a
    // slot, so weight 4 moves up; deleting only 4 rows keeps the slot and nothing moves. In the
    // last case 300 rows come off the 512, and 300 of the 488 in bin 1 refill them, leaving 188.
    const std::vector<Case> cases = {
        // The only item of the only bin goes away.
        {{{1, 100}}, {{1, 100}}, {}, true},
        // Rows freed in the first bin are refilled from the second, merging equal weights.
        {{{5, 700}, {-3, 200}, {7, 10}, {2, 10}},
         {{5, 512}},
         {{{5, 188}, {-3, 200}, {7, 10}}, {{2, 10}}},
         false},
        {{{5, 600}}, {{5, 100}}, {{{5, 500}}}, false},
        {{{1, 10}, {2, 10}, {3, 10}, {4, 10}}, {{2, 10}}, {{{1, 10}, {3, 10}, {4, 10}}}, false},
        // Partial deletion keeps the rest of the item and the weight slot.
        {{{1, 10}, {2, 10}, {3, 10}, {4, 10}},
         {{2, 4}},
         {{{1, 10}, {2, 6}, {3, 10}}, {{4, 10}}},
         false},
        // A group split over bins: the front bin is refilled from the split rest.
        {{{9, 1000}, {8, 30}}, {{9, 300}}, {{{9, 512}}, {{9, 188}, {8, 30}}}, false},
    };
    for (const auto& c : cases) {
        Neuron knapsack;
        knapsack.add_from_container(std::vector<WeightChunk>(c.counts));
        auto amounts = c.amounts;
        // delete_weights returns whether the knapsack ended empty, and it consumes every entry of
        // amounts.
        EXPECT_EQ(knapsack.delete_weights(amounts), c.empty);
        EXPECT_EQ(bins_of(knapsack), c.expected);
        EXPECT_TRUE(amounts.empty());
        expect_consistent(knapsack);
    }
}

TEST(DynamicKnapsack, RandomDeletionsKeepIndexAndBinsConsistent) {
    // Seeded so that failures repeat. Each round packs 1 to 6 weights from -3 to 2 with 1 to 700
    // rows each, sorted largest count first as the other cases pass them.
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        Neuron knapsack;
        std::vector<WeightChunk> counts;
        std::map<int, unsigned> rows;
        const int weights = 1 + random() % 6;
        for (int w = 0; w < weights; ++w) {
            const unsigned count = 1 + random() % 700;
            counts.emplace_back(w - 3, count);
            rows[w - 3] = count;
        }
        std::sort(counts.begin(), counts.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        knapsack.add_from_container(std::move(counts));
        // Deletes random amounts, never more than the rows left, until the knapsack is empty. rows
        // tracks what remains per weight so that the index totals can be checked after every call.
        while (!knapsack.empty()) {
            std::unordered_map<int, unsigned> amounts;
            for (auto& [weight, left] : rows) {
                if (left == 0 || random() % 2 == 0) continue;
                const unsigned taken = 1 + random() % left;
                amounts[weight] = taken;
                left -= taken;
            }
            // A pass that drew nothing is skipped, so delete_weights always gets at least one
            // amount.
            if (amounts.empty()) continue;
            knapsack.delete_weights(amounts);
            expect_consistent(knapsack);
            std::map<int, unsigned> indexed;
            for (const auto& [weight, chunks] : knapsack.weight_chunks()) {
                for (unsigned chunk : chunks) indexed[weight] += chunk;
            }
            for (const auto& [weight, left] : rows) {
                EXPECT_EQ(indexed.count(weight) ? indexed[weight] : 0u, left);
            }
        }
    }
}

// pack_remainder takes fixed rows per weight and a count of free rows. It returns how many rows of
// each weight fill them, or nullopt when no choice fits.
TEST(DynamicKnapsack, PackRemainderChoosesRowsForTheBlock) {
    struct Case {
        const char* name;
        std::vector<WeightChunk> counts;
        std::unordered_map<int, std::vector<unsigned long>> fixed;
        unsigned free_rows;
        std::optional<std::map<int, unsigned>> expected;
    };
    // With 600 rows of weight 1, the last bin holds 88, so 50 free rows cannot take it. With 512,
    // 20 and 5 rows, the last bin holds weights 2 and 3: 5, then 20, then 15 of weight 1 fill 40
    // rows. With 30 and 30 in the last bin, the first pick takes all 30 free rows. Ten fixed rows
    // of weight 1 cover the whole 10-row bin, so zero free rows give an empty but present result.
    const std::vector<Case> cases = {
        // Fixed rows already use up the last bin's items: nothing more needed.
        {"fixed reach the last bin",
         {{1, 10}},
         {{1, std::vector<unsigned long>(10)}},
         0,
         std::map<int, unsigned>{}},
        // Last bin has one item: the largest fitting chunk (88) is picked, then the free rest.
        {"single item", {{1, 600}}, {}, 100, std::map<int, unsigned>{{1, 100}}},
        {"fill remaining from largest", {{1, 600}}, {}, 512, std::map<int, unsigned>{{1, 512}}},
        // Two items in the last bin: smallest chunk first, then the largest fitting one.
        {"two slots",
         {{1, 512}, {2, 20}, {3, 5}},
         {},
         40,
         std::map<int, unsigned>{{3, 5}, {2, 20}, {1, 15}}},
        // Nothing fits into the free rows.
        {"no room", {{1, 600}}, {}, 50, std::nullopt},
        // The earlier pick would use up every free row before the last slot.
        {"rows used up early", {{1, 512}, {2, 30}, {3, 30}}, {}, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Neuron knapsack;
        knapsack.add_from_container(std::vector<WeightChunk>(c.counts));
        const auto result = knapsack.pack_remainder(c.fixed, c.free_rows);
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            const std::map<int, unsigned> actual(result->begin(), result->end());
            EXPECT_EQ(actual, *c.expected);
        }
    }
}

// Over random tables and free counts from 0 to 512, any result must stay within the free rows and
// use at most three weights, the item limit of a bin.
TEST(DynamicKnapsack, PackRemainderNeverExceedsFreeRows) {
    std::mt19937 random(11);
    for (int round = 0; round < 500; ++round) {
        Neuron knapsack;
        std::vector<WeightChunk> counts;
        for (int w = 0; w < 1 + static_cast<int>(random() % 5); ++w) {
            counts.emplace_back(w, 1 + random() % 800);
        }
        std::sort(counts.begin(), counts.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        knapsack.add_from_container(std::move(counts));
        const unsigned free_rows = random() % 513;
        if (const auto result = knapsack.pack_remainder({}, free_rows)) {
            unsigned total = 0;
            for (const auto& [weight, count] : *result) total += count;
            EXPECT_LE(total, free_rows);
            EXPECT_LE(result->size(), 3u);
        }
    }
}

}  // namespace
}  // namespace snn
