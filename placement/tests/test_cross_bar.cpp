/*
 * Tests CrossBar, a grid of synapse cells whose columns hold placed vertices and whose rows hold
 * axons, together with Synapses, its per-column store. Columns are placed with place_vertex and
 * rows with place_graph_source or place_axon_resend, and place_spike writes into the latest row.
 * resize_crossbar then pads both sides to whole blocks. After that, swaps and cuts move cells
 * while the row index, free sets and daisy chains must stay consistent. Random tests compare the
 * crossbar with brute-force scans, and Synapses with LiteralSynapses, a plain model of the same
 * containers.
 */
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <snn/cross_bar.h>

namespace snn {
namespace {

TEST(CrossBar, BlockGeometry) {
    CrossBar bar(0, 100);
    // The start column shortens the first block: with start 100 it has 512 - 100 = 412 columns,
    // and the next block has 512.
    EXPECT_EQ(bar.get_block_col_range(0), std::make_pair(0ul, 412ul));
    EXPECT_EQ(bar.get_block_col_range(1), std::make_pair(412ul, 924ul));
    struct Case {
        unsigned long col;
        unsigned short position;
        unsigned long core;
    };
    // Column 411 is position 511 of core 0 and column 412 is position 0 of core 1, so positions
    // wrap at each block edge.
    for (const Case& c :
         std::vector<Case>{{0, 100, 0}, {411, 511, 0}, {412, 0, 1}, {923, 511, 1}, {924, 0, 2}}) {
        EXPECT_EQ(bar.col_to_pos(c.col), c.position) << c.col;
        EXPECT_EQ(bar.get_col_core(c.col), c.core) << c.col;
        EXPECT_EQ(bar.pos_to_col(c.position, c.core), c.col) << c.col;
    }
    // pos_to_col adds the position to the block start: 412 + 5 = 417.
    EXPECT_EQ(bar.pos_to_col(5, 1), 417u);
    CrossBar rows(7, 0);
    // The start row shortens the first row block the same way: 512 - 7 = 505 rows.
    EXPECT_EQ(rows.get_block_row_range(0), std::make_pair(0ul, 505ul));
    EXPECT_EQ(rows.row_to_pos(0), 7);
    EXPECT_EQ(rows.get_row_core(505), 1u);
}

TEST(CrossBar, ResizeMakesSquareBlocks) {
    struct Case {
        unsigned short start_row, start_col;
        unsigned cols, rows;
        uint64_t expect_cols, expect_rows, expect_blocks;
    };
    // Both sides grow to the block count the larger side needs, each minus its start offset. 413
    // columns from start 100 need two blocks, giving 412 + 512 = 924 columns and, from start row
    // 300, 212 + 512 = 724 rows. An empty crossbar still gets one block.
    const std::vector<Case> cases = {
        {0, 0, 1024, 1, 1024, 1024, 2}, {0, 0, 1000, 1, 1024, 1024, 2},
        {0, 0, 0, 0, 512, 512, 1},      {0, 0, 100, 600, 1024, 1024, 2},
        {0, 100, 412, 3, 412, 512, 1},  {300, 100, 413, 3, 924, 724, 2},
    };
    for (const auto& c : cases) {
        CrossBar bar(c.start_row, c.start_col);
        for (unsigned i = 0; i < c.cols; ++i) bar.place_vertex(i);
        for (unsigned i = 0; i < c.rows; ++i) bar.place_graph_source(i, 0);
        bar.resize_crossbar();
        EXPECT_EQ(bar.cols(), c.expect_cols);
        EXPECT_EQ(bar.rows(), c.expect_rows);
        EXPECT_EQ(bar.blocks(), c.expect_blocks);
        // Resizing only adds room: used rows and occupied columns stay at the front, every added
        // column is free, and the border sits right after the placed columns.
        EXPECT_EQ(bar.free_rows_begin_id(), c.rows);
        EXPECT_EQ(bar.free_cols().size(), c.expect_cols - c.cols);
        EXPECT_EQ(bar.free_cols_border(), c.cols);
    }
}

// A crossbar of `cols` occupied columns with the given cells and free room after resizing.
CrossBar filled(unsigned cols,
                const std::vector<std::tuple<unsigned long, unsigned long, short>>& cells,
                unsigned rows) {
    // Column i is placed for vertex 100 + i, while row r gets vertex r as its graph source.
    CrossBar bar(0, 0);
    bar.set_self_check(true);
    for (unsigned i = 0; i < cols; ++i) bar.place_vertex(100 + i);
    std::map<unsigned long, std::vector<std::pair<unsigned long, short>>> by_row;
    for (const auto& [row, col, weight] : cells) by_row[row].emplace_back(col, weight);
    // Cells are grouped by row because place_spike writes into the row placed last, so a row's
    // cells must follow its place_graph_source call. Rows without cells are still created.
    for (unsigned row = 0; row < rows; ++row) {
        bar.place_graph_source(row, 1);
        for (const auto& [col, weight] : by_row[row]) bar.place_spike(col, weight);
    }
    bar.resize_crossbar();
    return bar;
}

TEST(CrossBar, FillingBuildsRowsAndSumsParallelSynapses) {
    CrossBar bar(0, 0);
    bar.set_self_check(true);
    const auto a = bar.place_vertex(10);
    const auto b = bar.place_vertex(11);
    bar.place_graph_source(5, 3);
    // Both spikes land on row 0 of column a and add up: 7 + 8 = 15.
    bar.place_spike(a, 7);
    bar.place_spike(a, 8);
    bar.place_spike(b, 4);
    // 4 and -4 cancel, and a zero sum leaves no stored weight.
    bar.place_spike(b, -4);
    // This opens row 1 as a resend of row 0 with dt 4; the next spike goes into row 1, which has
    // no graph source.
    bar.place_axon_resend(4);
    bar.place_spike(b, 9);
    EXPECT_EQ(bar.synapses(a).weight_at(0), 15);
    EXPECT_FALSE(bar.synapses(b).has_weight(0));
    EXPECT_EQ(bar.synapses(b).weight_at(1), 9);
    EXPECT_EQ(bar.axon(0).resend_target, &bar.axon(1));
    EXPECT_EQ(bar.axon(0).resend_dt, 4);
    EXPECT_EQ(bar.axon(1).pos_spike_visit, 1);
    EXPECT_FALSE(bar.axon(1).graph_source);
    EXPECT_EQ(bar.axon(0).graph_source->vertex, 5u);
    EXPECT_EQ(bar.free_rows_begin_id(), 2u);
}

TEST(CrossBar, SwapRowsOnlyWithUsedOrFirstFreeRow) {
    auto bar = filled(2, {{0, 0, 5}, {1, 1, 6}, {2, 0, 7}}, 3);
    // Swapping rows moves their cells and their graph sources together.
    bar.swap_rows(0, 2);
    EXPECT_EQ(bar.synapses(0).weight_at(0), 7);
    EXPECT_EQ(bar.synapses(0).weight_at(2), 5);
    EXPECT_EQ(bar.axon(0).graph_source->vertex, 2u);
    // Row 3 is the first free row, so the swap is allowed and the used range grows to four rows.
    bar.swap_rows(1, 3);  // the first free row becomes used
    EXPECT_EQ(bar.free_rows_begin_id(), 4u);
    EXPECT_EQ(bar.synapses(1).weight_at(3), 6);
    try {
        // Row 5 lies past the first free row. The refusal must leave the crossbar unchanged, which
        // is checked after the catch.
        bar.swap_rows(0, 5);
        FAIL() << "swap beyond the first free row accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(
            error.what(),
            "Try to swap with non-first empty row: row1=0, row2: 5, free_rows_begin_id_: 4");
    }
    EXPECT_EQ(bar.synapses(0).weight_at(0), 7);
}

TEST(CrossBar, SwapColsMovesFreeMark) {
    auto bar = filled(2, {{0, 0, 5}, {1, 1, 6}}, 2);
    const unsigned long free_col = 10;
    // resize_crossbar padded to 512 columns, so column 10 is free.
    ASSERT_TRUE(bar.free_cols().count(free_col));
    bar.swap_cols(1, free_col);
    EXPECT_TRUE(bar.free_cols().count(1));
    EXPECT_FALSE(bar.free_cols().count(free_col));
    // The border follows the highest occupied column, which is now the moved one at 10.
    EXPECT_EQ(bar.free_cols_border(), free_col + 1);
    EXPECT_EQ(bar.synapses(free_col).weight_at(1), 6);
    EXPECT_EQ(bar.neuron(free_col).parent_vertex, 101u);
    // The row index follows the move: the first weighted cell of row 1 is now in column 10.
    EXPECT_EQ(bar.get_first_col_with_weight_on_row(1, 0), free_col);
    bar.swap_cols(0, free_col);  // both occupied: the free set is unchanged
    EXPECT_EQ(bar.free_cols().count(0) + bar.free_cols().count(free_col), 0u);
}

TEST(CrossBar, CutColMovesLaterRowsIntoSmallestFreeColumn) {
    auto bar = filled(2, {{0, 0, 5}, {1, 0, 6}, {2, 0, 7}}, 3);
    // Rows from 1 onwards leave column 0 for the lowest free column, 2. That column continues
    // column 0's daisy chain and belongs to the same vertex.
    const auto part = bar.cut_col(0, 1);
    EXPECT_EQ(part, 2u);
    EXPECT_EQ(bar.synapses(0).occupied_axons(), (std::set<unsigned long>{0}));
    EXPECT_EQ(bar.synapses(part).occupied_axons(), (std::set<unsigned long>{1, 2}));
    EXPECT_EQ(bar.get_next_daisy_col(0), part);
    EXPECT_EQ(bar.neuron(part).parent_vertex, 100u);
    EXPECT_EQ(bar.free_cols_border(), 3u);

    // Without free columns the crossbar first grows by one block.
    CrossBar full(0, 0);
    for (unsigned i = 0; i < 512; ++i) full.place_vertex(i);
    full.place_graph_source(0, 0);
    full.place_spike(3, 1);
    // 512 vertices fill the single block exactly, leaving no free column.
    full.resize_crossbar();
    ASSERT_TRUE(full.free_cols().empty());
    // Growing adds a block on both sides, so the rows also double to 1024.
    EXPECT_EQ(full.cut_col(3, 0), 512u);
    EXPECT_EQ(full.blocks(), 2u);
    EXPECT_EQ(full.rows(), 1024u);
}

TEST(CrossBar, CutRowCopiesCellsOfLaterColumns) {
    auto bar = filled(4, {{0, 0, 5}, {0, 1, 6}, {0, 3, 7}, {1, 2, 1}}, 2);
    bar.place_ns(0, 1);
    AxonTarget* old_resend = bar.axon(0).resend_target;
    // Cells of row 0 in columns from 1 onwards move to a new row at the first free row, 2. Row 0
    // keeps column 0 and resends to the copy with dt 0, while the copy takes over row 0's previous
    // resend target.
    bar.cut_row(0, 1);
    const unsigned long copy = 2;
    EXPECT_EQ(bar.synapses(0).weight_at(0), 5);
    EXPECT_EQ(bar.synapses(1).weight_at(copy), 6);
    EXPECT_EQ(bar.synapses(3).weight_at(copy), 7);
    EXPECT_FALSE(bar.synapses(1).has_weight(0));
    EXPECT_EQ(bar.axon(0).resend_target, &bar.axon(copy));
    EXPECT_EQ(bar.axon(0).resend_dt, 0);
    EXPECT_EQ(bar.axon(copy).resend_target, old_resend);
    EXPECT_EQ(bar.axon(copy).pos_spike_visit, 1);
    EXPECT_EQ(bar.free_rows_begin_id(), copy + 1);
    EXPECT_EQ(bar.get_first_col_with_weight_on_row(0, 1), std::nullopt);
    EXPECT_EQ(bar.get_first_col_with_weight_on_row(copy, 2), 3u);
}

TEST(CrossBar, DaisyChainSurvivesSwapsAndCanBeCleared) {
    auto bar = filled(3, {}, 1);
    bar.place_ns(0, 1);
    bar.place_ns(1, 2);
    // Column 200 is free; the chain 0 -> 1 -> 2 follows the moved column.
    bar.swap_cols(1, 200);
    EXPECT_EQ(bar.get_next_daisy_col(0), 200u);
    EXPECT_EQ(bar.get_next_daisy_col(200), 2u);
    // Clearing from column 0 removes every link along the chain, not just the first.
    bar.delete_col_resend_chain(0, {});
    EXPECT_FALSE(bar.get_next_daisy_col(0));
    EXPECT_FALSE(bar.get_next_daisy_col(200));
}

TEST(CrossBar, RandomOperationsKeepEveryContainerInStep) {
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        CrossBar bar(0, 0);
        bar.set_self_check(true);
        std::vector<std::vector<short>> dense(40, std::vector<short>(512 * 3, 0));
        for (unsigned i = 0; i < 30; ++i) bar.place_vertex(i);
        for (unsigned row = 0; row < 40; ++row) {
            bar.place_graph_source(row, 0);
            for (int k = 0; k < 6; ++k) {
                // Weights come from -4..4, and zero is skipped because a zero cell is not stored.
                const unsigned col = random() % 30;
                const short weight = static_cast<short>(random() % 9 - 4);
                if (weight != 0) bar.place_spike(col, weight);
            }
        }
        bar.resize_crossbar();
        for (int op = 0; op < 200; ++op) {
            // cols() is read each time because cut_col can grow the crossbar.
            const unsigned long a = random() % bar.cols();
            const unsigned long b = random() % bar.cols();
            // r stays among the used rows, while a swap partner may also be the first free row,
            // the only free row swap_rows accepts.
            const unsigned long r = random() % bar.free_rows_begin_id();
            switch (random() % 4) {
                case 0:
                    bar.swap_cols(a, b);
                    break;
                case 1:
                    bar.swap_rows(r, random() % (bar.free_rows_begin_id() + 1));
                    break;
                case 2:
                    bar.cut_col(a, r);
                    break;
                default:
                    bar.cut_row(r, a);
                    break;
            }
        }
        // The row index agrees with a scan of every column.
        for (unsigned long row = 0; row < bar.rows(); ++row) {
            // Starting the scan at a random column also tests the index from mid-row.
            const unsigned long from = random() % bar.cols();
            std::optional<unsigned long> expected;
            for (unsigned long col = from; col < bar.cols() && !expected; ++col) {
                if (bar.synapses(col).has_weight(row)) expected = col;
            }
            EXPECT_EQ(bar.get_first_col_with_weight_on_row(row, from), expected);
        }
    }
}

// Every cell, row and count of a crossbar, for comparing two crossbars.
std::vector<std::string> state_of(const CrossBar& bar) {
    std::vector<std::string> state;
    for (unsigned long col = 0; col < bar.cols(); ++col) {
        std::string cells;
        for (const auto& [row, weight] : bar.synapses(col).axon_map()) {
            cells += std::to_string(row) + ":" + std::to_string(weight) + " ";
        }
        state.push_back(cells);
    }
    for (unsigned long row = 0; row < bar.rows(); ++row) {
        const AxonTarget& axon = bar.axon(row);
        // 0 stands for a missing source or resend target, and cols() for a row without weights.
        state.push_back(
            std::to_string(axon.graph_source ? axon.graph_source->vertex : 0) + " " +
            std::to_string(axon.resend_target ? axon.resend_target->position : 0) + " " +
            std::to_string(bar.get_first_col_with_weight_on_row(row, 0).value_or(bar.cols())));
    }
    state.push_back(std::to_string(bar.free_rows_begin_id()));
    return state;
}

TEST(CrossBar, SwappingRowsInOrderMatchesOneByOne) {
    std::mt19937 random(9);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::tuple<unsigned long, unsigned long, short>> cells;
        // The cells cover 120 rows by 40 columns, with weights 1-4.
        for (int k = 0; k < 300; ++k) {
            cells.emplace_back(random() % 120, random() % 40, static_cast<short>(1 + random() % 4));
        }
        std::sort(cells.begin(), cells.end());
        // After sorting, duplicates of a (row, col) pair are dropped, so no cell is placed twice
        // and summed.
        cells.erase(std::unique(cells.begin(), cells.end(),
                                [](const auto& a, const auto& b) {
                                    return std::get<0>(a) == std::get<0>(b) &&
                                           std::get<1>(a) == std::get<1>(b);
                                }),
                    cells.end());
        auto in_order = filled(40, cells, 120);
        auto one_by_one = filled(40, cells, 120);
        // Fixed rows in the middle, so that rows cross the border of the counted rows.
        in_order.set_fixed_rows(20, 60);
        one_by_one.set_fixed_rows(20, 60);
        std::vector<std::pair<unsigned long, unsigned long>> swaps;
        for (int k = 0; k < 30; ++k) {
            // Now and then a row beyond the first free one, which refuses the rest.
            const unsigned long limit = random() % 20 == 0 ? 200 : 121;
            swaps.emplace_back(random() % limit, random() % limit);
        }
        std::string refusal_in_order;
        std::string refusal_one_by_one;
        try {
            in_order.swap_rows_in_order(swaps);
        } catch (const std::logic_error& error) {
            refusal_in_order = error.what();
        }
        try {
            for (const auto& [a, b] : swaps) one_by_one.swap_rows(a, b);
        } catch (const std::logic_error& error) {
            refusal_one_by_one = error.what();
        }
        EXPECT_EQ(refusal_in_order, refusal_one_by_one);
        // After a refusal, both crossbars must also have applied exactly the swaps before it.
        EXPECT_EQ(state_of(in_order), state_of(one_by_one));
    }
}

// The three containers of a column written out literally: the reference for the flat store.
struct LiteralSynapses {
    std::unordered_map<unsigned long, short> axon_map;
    std::unordered_map<short, std::set<unsigned long>> weight_map;
    std::set<unsigned long> occupied;

    void add(unsigned long row, short weight) {
        // An existing cell is removed first, so its row leaves the old weight's set.
        if (axon_map.count(row) != 0) remove(row);
        axon_map[row] = weight;
        weight_map[weight].insert(row);
        occupied.insert(row);
    }
    void remove(unsigned long row) {
        const auto rows = weight_map.find(axon_map.at(row));
        rows->second.erase(row);
        if (rows->second.empty()) weight_map.erase(rows);
        axon_map.erase(row);
        occupied.erase(row);
    }
    void swap(unsigned long a, unsigned long b) {
        const auto weight_a = axon_map.count(a) != 0 ? std::optional(axon_map.at(a)) : std::nullopt;
        const auto weight_b = axon_map.count(b) != 0 ? std::optional(axon_map.at(b)) : std::nullopt;
        // Equal weights, or two empty rows, make the swap a no-op. Otherwise each removed weight
        // is reinserted at the other row, so no weight set is left empty and at() always finds its
        // key.
        if (a == b || weight_a == weight_b) return;
        for (const auto& [row, weight] : {std::pair{a, weight_a}, std::pair{b, weight_b}}) {
            if (!weight) continue;
            axon_map.erase(row);
            occupied.erase(row);
            weight_map.at(*weight).erase(row);
        }
        for (const auto& [row, weight] : {std::pair{b, weight_a}, std::pair{a, weight_b}}) {
            if (!weight) continue;
            axon_map[row] = *weight;
            occupied.insert(row);
            weight_map.at(*weight).insert(row);
        }
    }
    void move_from(unsigned long from_row, LiteralSynapses& dst) {
        for (auto it = occupied.lower_bound(from_row); it != occupied.end();) {
            // The iterator is advanced before remove erases the row from occupied, since the erase
            // would invalidate it.
            const unsigned long row = *it++;
            dst.add(row, axon_map.at(row));
            remove(row);
        }
    }
    // Counts the rows of the weight at or after row, and returns 0 for an unknown weight.
    unsigned rows_from(short weight, unsigned long row) const {
        const auto it = weight_map.find(weight);
        if (it == weight_map.end()) return 0;
        return static_cast<unsigned>(std::distance(it->second.lower_bound(row), it->second.end()));
    }
    // A greedy reference: it repeatedly takes the weight with the most rows from from_row on, up
    // to the rows still wanted. It uses at most three weights, counting those already in fixed;
    // once three are known, only they compete.
    std::optional<WeightRows> max_weight_pair(const WeightRows& fixed, unsigned long from_row,
                                              unsigned n) const {
        if (n == 0) return std::nullopt;
        std::unordered_set<int> kept;
        for (const auto& entry : fixed) kept.insert(entry.first);
        WeightRows result;
        unsigned remaining = n;
        while (remaining > 0) {
            std::optional<std::pair<int, unsigned>> winner;
            std::vector<int> candidates;
            if (kept.size() == 3) {
                candidates.assign(kept.begin(), kept.end());
            } else {
                for (const auto& entry : weight_map) candidates.push_back(entry.first);
            }
            for (int weight : candidates) {
                if (result.count(weight) != 0) continue;
                const unsigned count = rows_from(static_cast<short>(weight), from_row);
                // The comparison is strictly greater, so ties go to the earlier weight in map
                // order. The scan also stops at the first weight that can cover all remaining
                // rows, so the result depends on iteration order.
                if (count > 0 && (!winner || count > winner->second)) winner = {weight, count};
                if (count >= remaining) break;
            }
            if (!winner) break;
            const unsigned taken = std::min(remaining, winner->second);
            auto row = weight_map.at(static_cast<short>(winner->first)).lower_bound(from_row);
            // The lowest rows of the winning weight are taken first.
            for (unsigned i = 0; i < taken; ++i) result[winner->first].push_back(*row++);
            remaining -= taken;
            // Weights with 10, 4, 2 and 1 rows and n 100 yield 10 + 4 + 2 rows; the fourth weight
            // stays out because kept already has three.
            kept.insert(winner->first);
        }
        // Finding no row, for example when no weight has rows from from_row on, gives nullopt
        // rather than an empty map.
        if (result.empty()) return std::nullopt;
        return result;
    }
};

void expect_same(const Synapses& fast, const LiteralSynapses& literal) {
    ASSERT_NO_THROW(fast.check_invariant());
    // Equal occupied sets plus the per-row check below make the two cell sets identical.
    EXPECT_EQ(fast.occupied_axons(), literal.occupied);
    for (const auto& [row, weight] : fast.axon_map()) EXPECT_EQ(literal.axon_map.at(row), weight);
    // Same weights in the same iteration order: the order decides ties and synapse groups.
    const auto weight_map = fast.weight_map();
    std::vector<std::pair<short, std::set<unsigned long>>> fast_order(weight_map.begin(),
                                                                      weight_map.end());
    std::vector<std::pair<short, std::set<unsigned long>>> literal_order(literal.weight_map.begin(),
                                                                         literal.weight_map.end());
    EXPECT_EQ(fast_order, literal_order);
}

// Half of the rounds read rows through a row order that row swaps keep shuffling, as the columns
// of a crossbar do; the literal store holds the cells at their positions throughout.
TEST(Synapses, MatchesLiteralContainersOnRandomOperations) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const bool ordered = round % 2 == 1;
        // Rounds use 4 to 63 rows.
        const unsigned rows = 4 + random() % 60;
        KeyOrder order;
        for (unsigned row = 0; row < rows; ++row) order.add();
        Synapses fast;
        auto moved = std::make_unique<Neuron>();
        if (ordered) {
            // fast and moved share one order, as the columns of one crossbar share its rows.
            // Shuffling it first starts the ordered rounds from a permuted row order.
            fast.set_row_order(&order);
            moved->synapses.set_row_order(&order);
            for (unsigned k = 0; k < rows; ++k) order.swap(random() % rows, random() % rows);
        }
        LiteralSynapses literal;
        LiteralSynapses literal_moved;
        const int weights = 1 + random() % 6;
        // Weights lie in -weights..weights-1, so zero can occur and values repeat often.
        auto some_weight = [&] { return static_cast<short>(random() % (2 * weights) - weights); };
        for (unsigned long row = 0; row < rows; ++row) {
            // About a third of the rows start empty.
            if (random() % 3 == 0) continue;
            const short weight = some_weight();
            fast.add_weigh(row, weight);
            literal.add(row, weight);
        }
        for (int op = 0; op < 60; ++op) {
            const unsigned long a = random() % rows;
            const unsigned long b = random() % rows;
            switch (random() % 6) {
                case 0: {
                    const short weight = some_weight();
                    fast.add_weigh(a, weight);
                    literal.add(a, weight);
                    break;
                }
                case 1:
                    // Deletion is only tried on rows that hold a weight.
                    if (fast.has_weight(a)) {
                        fast.delete_weight_(a);
                        literal.remove(a);
                    }
                    break;
                case 2:
                    // A quarter of case 2 moves the rows from a onwards into the other column; the
                    // rest fall through to a swap.
                    if (random() % 4 == 0) {
                        fast.range_weights_move(moved, a);
                        literal.move_from(a, literal_moved);
                        break;
                    }
                    [[fallthrough]];
                case 3:
                    // In ordered rounds the swap goes through the shared order, so both columns
                    // and both literal stores swap. Otherwise only fast swaps its own cells.
                    if (ordered) {
                        // A row swap of the whole crossbar: both columns see it.
                        order.swap(a, b);
                        literal.swap(a, b);
                        literal_moved.swap(a, b);
                        break;
                    }
                    [[fallthrough]];
                default:
                    fast.swap_weights(a, b);
                    literal.swap(a, b);
                    break;
            }
            expect_same(fast, literal);
            expect_same(moved->synapses, literal_moved);
            const auto [first, end] = std::minmax(a, b);
            // fixed holds the rows of [first, end) by weight. The search then continues from end
            // with a limit n of 0-39, where 0 must give nullopt.
            const WeightRows fixed = fast.get_weights_axons_map(first, end);
            const auto n = static_cast<unsigned>(random() % 40);
            EXPECT_EQ(fast.get_max_weight_pair(fixed, end, n),
                      literal.max_weight_pair(fixed, end, n));
            // has_weights is half-open and covers rows first to end - 1.
            EXPECT_EQ(fast.has_weights(first, end),
                      literal.occupied.lower_bound(first) != literal.occupied.lower_bound(end));
            for (const auto& [weight, rows_of_weight] : literal.weight_map) {
                EXPECT_EQ(fast.count_rows_from(weight, a), literal.rows_from(weight, a));
                // The expected list holds the first two rows of the weight at or after a, or fewer
                // if there are fewer.
                EXPECT_EQ(fast.get_rows_by_weight_capacity_pair(weight, 2, a),
                          std::vector<unsigned long>(
                              rows_of_weight.lower_bound(a),
                              std::next(rows_of_weight.lower_bound(a),
                                        std::min<long>(2, literal.rows_from(weight, a)))));
            }
        }
    }
}

TEST(Synapses, RowsOutsideTheCrossbarAreRefused) {
    KeyOrder order;
    order.add();
    Synapses synapses;
    synapses.set_row_order(&order);
    // Writing row 1 throws when the order holds only row 0, yet reading row 1 yields nullopt.
    EXPECT_THROW(synapses.add_weigh(1, 3), std::out_of_range);
    EXPECT_EQ(synapses.weight_at(1), std::nullopt);
    auto other = std::make_unique<Neuron>();
    EXPECT_THROW(synapses.range_weights_move(other, 0), std::logic_error);
}

TEST(Synapses, WeightQueries) {
    Synapses s;
    for (unsigned long row : {1, 4, 9, 12}) s.add_weigh(row, 3);
    for (unsigned long row : {2, 10}) s.add_weigh(row, -7);
    s.add_weigh(20, 5);
    s.check_invariant();
    // The counts per weight are four rows of 3, two of -7 and one of 5.
    EXPECT_EQ(s.get_weights_capacity_vector(),
              (std::vector<std::pair<int, unsigned>>{{3, 4}, {-7, 2}, {5, 1}}));
    EXPECT_EQ(s.get_rows_by_weight_capacity_pair(3, 2), (std::vector<unsigned long>{1, 4}));
    // The third argument skips the rows before 5.
    EXPECT_EQ(s.get_rows_by_weight_capacity_pair(3, 2, 5), (std::vector<unsigned long>{9, 12}));
    EXPECT_TRUE(s.get_rows_by_weight_capacity_pair(8, 1).empty());
    // The range is half-open: row 11 is excluded, and weight 5 at row 20 lies outside, so two
    // weights remain.
    const auto map = s.get_weights_axons_map(2, 11);
    EXPECT_EQ(map.at(3), (std::vector<unsigned long>{4, 9}));
    EXPECT_EQ(map.at(-7), (std::vector<unsigned long>{2, 10}));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(s.has_weights(10, 11));
    EXPECT_FALSE(s.has_weights(13, 20));
    s.swap_weights(1, 2);
    EXPECT_EQ(s.weight_at(1), -7);
    EXPECT_EQ(s.weight_at(2), 3);
    // Swapping with an empty row moves the weight there and leaves row 20 empty.
    s.swap_weights(20, 21);
    EXPECT_FALSE(s.has_weight(20));
    EXPECT_EQ(s.weight_at(21), 5);
    s.add_weigh(21, 3);  // replacing keeps the containers in step
    s.check_invariant();
    // Weight 3 now sits on rows 2, 4, 9, 12 and 21: the swap with row 1 moved it to row 2, and row
    // 21's 5 was replaced.
    EXPECT_EQ(s.get_weight_capacity(3), 5u);
}

TEST(Synapses, MaxWeightPair) {
    Synapses s;
    for (unsigned long row = 0; row < 10; ++row) s.add_weigh(row, 1);
    for (unsigned long row = 10; row < 14; ++row) s.add_weigh(row, 2);
    for (unsigned long row = 14; row < 16; ++row) s.add_weigh(row, 3);
    for (unsigned long row = 16; row < 17; ++row) s.add_weigh(row, 4);
    // A limit of 0 rows gives nullopt.
    EXPECT_FALSE(s.get_max_weight_pair({}, 0, 0));
    // Most rows first: all of weight 1, then 2, then 3; weight 4 would be a fourth weight.
    auto result = s.get_max_weight_pair({}, 0, 100);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 3u);
    EXPECT_EQ(result->at(1).size(), 10u);
    EXPECT_EQ(result->at(2).size(), 4u);
    EXPECT_EQ(result->at(3).size(), 2u);
    // With three weights fixed only those three are taken.
    const WeightRows fixed = {{4, {16}}, {3, {14}}, {2, {10}}};
    // With weights 4, 3 and 2 fixed, only they compete; from row 11, weight 2 has the most rows,
    // 11 to 13.
    result = s.get_max_weight_pair(fixed, 11, 100);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count(1), 0u);
    EXPECT_EQ(result->at(2), (std::vector<unsigned long>{11, 12, 13}));
    // A limit of n rows stops at the lowest rows of the largest group.
    result = s.get_max_weight_pair({}, 0, 5);
    EXPECT_EQ(*result, (WeightRows{{1, {0, 1, 2, 3, 4}}}));
    // No row lies at or after 17, so nothing is found.
    EXPECT_FALSE(s.get_max_weight_pair({}, 17, 5));
}

}  // namespace
}  // namespace snn
