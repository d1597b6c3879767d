/*
 * Chooses the column of the current crossbar block whose rows are fixed next, and finds a column
 * outside the block to trade places with one that cannot stay. find_col_to_place_ leaves its
 * choice in block_.found_col_ and the weights and rows to keep in block_.kept_weights_. A full
 * block whose first column is pending is decided by the NeuronHelper ranking instead. A column
 * that cannot be fixed is swapped with one from find_place_outside_, which walks later blocks and
 * adds a block when it runs past the end. Helpers are made lazily per vertex, and
 * possibly_priority_vertices_ follows which of them are priority.
 */
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include <snn/cross_bar_placer.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// Distinct weights one column may keep; longer weight lists are cut to the weights with the most
// rows.
constexpr size_t max_weights_per_column = 3;

}  // namespace

// a < b means b is preferred. A neuron estimated at block_size neurons or more beats one below
// that; then a non-empty knapsack beats an empty one; then the larger use of the first bin wins.
// Two empty knapsacks tie.
bool CrossBarPlacer::NeuronHelper::operator<(const NeuronHelper& other) const {
    const bool priority = estimated_number_of_neurons() >= block_size;
    const bool other_priority = other.estimated_number_of_neurons() >= block_size;
    if (priority != other_priority) return other_priority;
    if (knapsack_.empty() != other.knapsack_.empty()) return knapsack_.empty();
    if (knapsack_.empty()) return false;
    return knapsack_.bins().front().used() < other.knapsack_.bins().front().used();
}

// Keeps the resended marks with the columns' contents. When exactly one of the two columns is
// marked, the mark moves to the other; with both or neither marked, nothing changes.
void CrossBarPlacer::BlockHelper::swapCols(unsigned long a, unsigned long b) {
    const bool has_a = resended_marks_.test(a);
    if (has_a == resended_marks_.test(b)) return;
    const unsigned long from = has_a ? a : b;
    resended_cols_.erase(from);
    resended_marks_.set(from, false);
    add_resended_col(has_a ? b : a);
}

void CrossBarPlacer::BlockHelper::add_resended_col(unsigned long col) {
    resended_cols_.insert(col);
    resended_marks_.set(col, true);
}

// The helper belongs to the vertex, not the column. It is built once, from the position and weight
// counts of the first column asked for, and later calls for that vertex return it whatever column
// they pass.
CrossBarPlacer::NeuronHelper& CrossBarPlacer::get_neuron_helper_(unsigned long col,
                                                                 unsigned long vertex) {
    auto it = neuron_helpers_.find(vertex);
    if (it == neuron_helpers_.end()) {
        it = neuron_helpers_
                 .try_emplace(vertex, cross_bar_->col_to_pos(col),
                              cross_bar_->synapses(col).get_weights_capacity_vector())
                 .first;
        track_priority_(vertex, it->second);
    }
    return it->second;
}

// find_place_outside_ takes its fast path only while this set is empty, so every new helper is
// entered here.
void CrossBarPlacer::track_priority_(uint64_t vertex, const NeuronHelper& helper) {
    if (is_priority_(helper)) {
        possibly_priority_vertices_.insert(vertex);
    } else {
        possibly_priority_vertices_.erase(vertex);
    }
}

// A column without a neuron compares false both ways, so through this test it neither displaces a
// column nor is displaced.
bool CrossBarPlacer::compare_cols_(unsigned long a, unsigned long b) {
    const auto& vertex_a = cross_bar_->neuron(a).parent_vertex;
    const auto& vertex_b = cross_bar_->neuron(b).parent_vertex;
    if (!vertex_a || !vertex_b) return false;
    const NeuronHelper& helper_a = get_neuron_helper_(a, *vertex_a);
    return helper_a < get_neuron_helper_(b, *vertex_b);
}

unsigned long CrossBarPlacer::find_first_col_() {
    const auto [first_col, end_col] = cross_bar_->get_block_col_range(block_.block_index_);
    unsigned long best = first_col;
    for (unsigned long col = first_col + 1; col < end_col; ++col) {
        // An empty first column must not win over the neurons after it: fixing an empty first
        // column ends the block, and the neurons left in it would never be fixed or chained.
        const bool best_empty = !cross_bar_->neuron(best).parent_vertex;
        // Example: for columns empty, empty, X, Y, column X replaces the empty best, and Y then
        // wins only if X's helper ranks below Y's; ties keep the earlier column.
        if (best_empty ? cross_bar_->neuron(col).parent_vertex.has_value()
                       : compare_cols_(best, col)) {
            best = col;
        }
    }
    return best;
}

// The resended marks follow the columns before the crossbar swaps them.
void CrossBarPlacer::swap_with_outside_(unsigned long col, unsigned long outside) {
    block_.swapCols(col, outside);
    log_resended_cols_();
    cross_bar_->swap_cols(col, outside);
}

void CrossBarPlacer::find_col_to_place_() {
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block_.block_index_);
    const auto [first_col, end_col] = cross_bar_->get_block_col_range(block_.block_index_);
    // A full-size block whose first column is still pending takes it from the helper ranking; the
    // flag clears on the first call that gets past here.
    if (block_.first_col_pending_ && end_row - first_row == block_size) {
        block_.found_col_ = find_first_col_();
        return;
    }
    block_.first_col_pending_ = false;
    const uint64_t unfixed = block_.first_unfixed_row_;
    // Rows still open in the block: an end_row of 640 and a first unfixed row of 600 give 40.
    const auto free_rows = static_cast<unsigned>(end_row - unfixed);
    // -1 means no column with a neuron has yet been judged by its row count.
    int64_t best = -1;
    unsigned long best_col = 0;
    std::vector<unsigned long> empty_cols;
    const size_t first_position = cross_bar_->col_to_pos(first_col);
    for (unsigned long col = first_col; col < end_col;) {
        // Positions run along with the columns of the block: jump to the next unfixed one.
        const size_t position = first_position + (col - first_col);
        // _Find_next returns the bitset size when no bit follows, which ends the scan.
        const size_t unfixed_position = block_.unfixed_positions_.test(position)
                                            ? position
                                            : block_.unfixed_positions_._Find_next(position);
        if (unfixed_position >= block_size) break;
        col = first_col + (unfixed_position - first_position);
        const auto& vertex = cross_bar_->neuron(col).parent_vertex;
        if (!vertex) {
            empty_cols.push_back(col);
            ++col;
            continue;
        }
        NeuronHelper& helper = get_neuron_helper_(col, *vertex);
        // A priority column is chosen if its knapsack fits the block; otherwise it is swapped out
        // and the scan, without advancing, looks at the neuron that moved in. A priority candidate
        // that accepted the place has already filled kept_weights_ through
        // try_place_priority_col_, so its new column is chosen.
        if (is_priority_(helper)) {
            if (try_place_priority_col_(col, helper)) {
                block_.found_col_ = col;
                return;
            }
            swap_with_outside_(col, find_place_outside_(col, helper.free_positions_));
            if (!block_.kept_weights_.empty()) {
                block_.found_col_ = col;
                return;
            }
            continue;
        }
        // The crossbar keeps the weight counts of the fixed rows, so a column is judged without
        // collecting its rows; they are collected only for the column that is chosen.
        const auto& synapses = cross_bar_->synapses(col);
        const auto& fixed_counts = cross_bar_->neuron(col).fixed_weight_counts;
        // A column whose fixed rows carry more than three weights, or that has fixed rows but no
        // free row, is chosen at once. It keeps the three weights with the most fixed rows, and
        // stable_sort leaves ties in map order.
        if (fixed_counts.size() > max_weights_per_column ||
            (free_rows == 0 && !fixed_counts.empty())) {
            const WeightRows fixed = synapses.get_weights_axons_map(first_row, unfixed);
            std::vector<std::pair<int, std::vector<unsigned long>>> entries(fixed.begin(),
                                                                            fixed.end());
            std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return a.second.size() > b.second.size();
            });
            if (entries.size() > max_weights_per_column) entries.resize(max_weights_per_column);
            block_.kept_weights_ = std::move(entries);
            block_.found_col_ = col;
            return;
        }
        // With no free row and no fixed weight, the column gains nothing here, so it is traded for
        // an outside column and this position is examined again.
        if (free_rows == 0) {
            debug_("Find better place for col: {}", col);
            swap_with_outside_(col, find_place_outside_(col, helper.free_positions_));
            if (!block_.kept_weights_.empty()) {
                block_.found_col_ = col;
                return;
            }
            continue;
        }
        // total is how many free rows the column would take; the self check recomputes it from the
        // rows themselves.
        const unsigned total = synapses.count_max_weight_rows(fixed_counts, free_rows);
        if (cross_bar_->self_check_enabled()) check_fast_count_(col, total);
        // A column that can take no free row is fixed as it stands, keeping only its fixed rows.
        if (total == 0) {
            const WeightRows fixed = synapses.get_weights_axons_map(first_row, unfixed);
            block_.kept_weights_.assign(fixed.begin(), fixed.end());
            block_.found_col_ = col;
            return;
        }
        // The largest total wins, and on ties the earlier column wins. A column that takes every
        // free row cannot be beaten, so the scan stops there.
        if (total > best) {
            best = total;
            best_col = col;
            if (total == free_rows) break;
        }
        ++col;
    }
    if (block_.found_col_) return;
    // If no column was judged by count, the first empty column is taken; a block with neither kind
    // of column is an error.
    if (best == -1) {
        if (empty_cols.empty()) throw placer_error("Unexpected error in Zorbi placer algorithm.");
        block_.found_col_ = empty_cols.front();
        return;
    }
    debug_("Decide between tried cols in terms of fixing capacity.");
    // Nothing the scan did after judging the best column changed its cells or the rows.
    WeightRows kept = cross_bar_->synapses(best_col).get_weights_axons_map(first_row, unfixed);
    const auto best_rows =
        cross_bar_->synapses(best_col).get_max_weight_pair(kept, unfixed, free_rows).value();
    for (const auto& [weight, rows] : best_rows) {
        auto& kept_rows = kept[weight];
        kept_rows.insert(kept_rows.end(), rows.begin(), rows.end());
    }
    block_.kept_weights_.insert(block_.kept_weights_.end(), kept.begin(), kept.end());
    block_.found_col_ = best_col;
}

// Recomputes the count from the column's rows, with every free row on offer, and throws
// std::logic_error if it differs from the fast count.
void CrossBarPlacer::check_fast_count_(unsigned long col, unsigned total) const {
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block_.block_index_);
    const uint64_t unfixed = block_.first_unfixed_row_;
    const auto& synapses = cross_bar_->synapses(col);
    const auto taken =
        synapses.get_max_weight_pair(synapses.get_weights_axons_map(first_row, unfixed), unfixed,
                                     static_cast<unsigned>(end_row - unfixed));
    unsigned expected = 0;
    if (taken) {
        for (const auto& entry : *taken) expected += static_cast<unsigned>(entry.second.size());
    }
    if (expected != total) {
        throw std::logic_error(fmt::format(
            "Col {} takes {} free rows, but its fixed row counts give {}.", col, expected, total));
    }
}

bool CrossBarPlacer::try_place_priority_col_(unsigned long col, const NeuronHelper& helper) {
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block_.block_index_);
    const uint64_t unfixed = block_.first_unfixed_row_;
    WeightRows fixed = cross_bar_->synapses(col).get_weights_axons_map(first_row, unfixed);
    debug_("Try place priority col: {}, in block: {}", col, block_.block_index_);
    const auto& knapsack = helper.knapsack_;
    // Here the column must make do with its fixed rows. For each weight, the knapsack's chunks are
    // laid in order into that weight's rows until one no longer fits. Example: chunks 4, 3, 5 in 9
    // rows fit the first two (4 + 3 = 7), since adding 5 would make 12. at() throws
    // std::out_of_range for a weight that has no chunks.
    if (fixed.size() > max_weights_per_column || unfixed == end_row) {
        debug_("Try place in out unique-weights'/'axons in block.");
        size_t total = 0;
        std::vector<std::pair<int, std::vector<unsigned long>>> entries;
        for (auto& [weight, rows] : fixed) {
            size_t fitting = 0;
            size_t sum = 0;
            for (unsigned chunk : knapsack.weight_chunks().at(weight)) {
                if (sum + chunk > rows.size()) break;
                sum += chunk;
                ++fitting;
            }
            total += fitting;
            if (fitting > 0) entries.emplace_back(weight, rows);
        }
        // The fitted chunks must reach the item count of the knapsack's last bin; an empty
        // knapsack asks for none.
        const size_t last_items = knapsack.empty() ? 0 : knapsack.bins().back().items().size();
        if (total < last_items) return false;
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.second.size() > b.second.size();
        });
        if (entries.size() > max_weights_per_column) entries.resize(max_weights_per_column);
        block_.kept_weights_ = std::move(entries);
        return true;
    }
    debug_("Try to fix remain cols for priorotized col.");
    // The knapsack picks how many free rows of each weight to add. For each weight, that many rows
    // at or after the first unfixed row join its fixed rows.
    const auto remainder = knapsack.pack_remainder(fixed, static_cast<unsigned>(end_row - unfixed));
    if (!remainder) return false;
    for (const auto& [weight, count] : *remainder) {
        const auto rows = cross_bar_->synapses(col).get_rows_by_weight_capacity_pair(
            static_cast<short>(weight), count, unfixed);
        auto& kept_rows = fixed[weight];
        kept_rows.insert(kept_rows.end(), rows.begin(), rows.end());
    }
    block_.kept_weights_.insert(block_.kept_weights_.end(), fixed.begin(), fixed.end());
    return true;
}

// Trying a priority column writes kept_weights_ as a side effect. A priority neuron is refused
// once a column has been found. Any other neuron is accepted while the block has a free row, and
// afterwards only if its column has a weight on the block's rows.
bool CrossBarPlacer::is_in_block_placeble(unsigned long col, const NeuronHelper& helper) {
    if (is_priority_(helper)) {
        if (block_.found_col_) return false;
        return try_place_priority_col_(col, helper);
    }
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block_.block_index_);
    if (block_.first_unfixed_row_ < end_row) return true;
    return cross_bar_->synapses(col).has_weights(first_row, end_row);
}

bool CrossBarPlacer::can_take_place_of_(unsigned long col, unsigned long candidate) {
    const auto& vertex = cross_bar_->neuron(candidate).parent_vertex;
    // An empty column may be used only beyond the free-column border.
    if (!vertex) return candidate >= cross_bar_->free_cols_border();
    const bool in_block = col < cross_bar_->get_block_col_range(block_.block_index_).second;
    // Remainders moved in this block pile up at the front of the next one: skip them first.
    if (!in_block && block_.resended_marks_.test(candidate)) return false;
    const NeuronHelper& helper = get_neuron_helper_(candidate, *vertex);
    // The candidate's neuron must still have col's in-core position open.
    if (!helper.free_positions_.test(cross_bar_->col_to_pos(col))) return false;
    // Outside the current block only the position matters; inside it, the candidate must also fit
    // the block's rows.
    return !in_block || is_in_block_placeble(candidate, helper);
}

unsigned long CrossBarPlacer::find_place_outside_(unsigned long col, const PositionSet& positions) {
    const unsigned long end_col = cross_bar_->get_block_col_range(block_.block_index_).second;
    debug_("Try to find a place in block: {}, for col: {}", block_.block_index_ + 1, col);
    // A neuron without an open position would send the search through blocks forever.
    if (positions.none()) {
        throw placer_error(fmt::format(
            "Crossbar column {} has no in-core position left for another part of its neuron.",
            col));
    }
    const unsigned long end_row = cross_bar_->get_block_row_range(block_.block_index_).second;
    // Fast path: a column of the block, no free row left, and no helper that may be priority.
    if (col < end_col && block_.first_unfixed_row_ == end_row &&
        possibly_priority_vertices_.empty()) {
        const unsigned long place = find_place_outside_for_block_rows_(col, positions);
        if (cross_bar_->self_check_enabled()) check_place_outside_(col, positions, place);
        return place;
    }
    const bool in_block = col < end_col;
    for (unsigned long block = block_.block_index_ + 1;; ++block) {
        // Running past the last block adds one, so the walk continues into fresh blocks.
        if (block == cross_bar_->blocks()) cross_bar_->add_block();
        PositionSet open = positions;
        // A remainder never takes the place of one moved in this block; they fill the front
        // of the next block, where each search would otherwise walk over all of them.
        if (!in_block) {
            open &= ~block_.resended_marks_.window<block_size>(cross_bar_->pos_to_col(0, block));
        }
        for (size_t i = open._Find_first(); i < block_size; i = open._Find_next(i)) {
            const unsigned long candidate =
                cross_bar_->pos_to_col(static_cast<unsigned short>(i), block);
            if (can_take_place_of_(col, candidate)) return candidate;
        }
    }
}

// The outside search for a column of the current block once the block has no free row left and
// no neuron needs a part at every position: then only a free column beyond the border or a column
// with a weight on the block's rows can take the column's place, so the search jumps from one
// such column to the next, in the order of the full scan, instead of visiting every column. The
// block's rows are then the crossbar's fixed rows.
unsigned long CrossBarPlacer::find_place_outside_for_block_rows_(unsigned long col,
                                                                 const PositionSet& positions) {
    unsigned long from = cross_bar_->get_block_col_range(block_.block_index_).second;
    while (true) {
        // The next column with a weight on the fixed rows is a candidate. A free column beyond the
        // border with an open position takes precedence if it comes first, since the full scan
        // would meet it first.
        auto candidate = cross_bar_->get_first_col_with_weight_on_fixed_rows(from);
        for (unsigned long free_col = std::max(from, cross_bar_->free_cols_border());
             free_col < cross_bar_->cols() && (!candidate || free_col < *candidate); ++free_col) {
            if (positions.test(cross_bar_->col_to_pos(free_col))) {
                candidate = free_col;
                break;
            }
        }
        if (!candidate) break;
        from = *candidate + 1;
        // The weighted column still needs an open position; either way, the search resumes after
        // it.
        if (positions.test(cross_bar_->col_to_pos(*candidate)) &&
            can_take_place_of_(col, *candidate)) {
            return *candidate;
        }
    }
    // The full scan would reach the end of the crossbar and grow it by a block.
    cross_bar_->add_block();
    // Returns the column at the first open position of the newly added block.
    const auto first_position = static_cast<unsigned short>(positions._Find_first());
    return cross_bar_->pos_to_col(first_position, cross_bar_->blocks() - 1);
}

// Reruns the full scan over the columns from the next block up to place. It throws
// std::logic_error if an earlier column with an open position could take col's place, or if place
// itself cannot.
void CrossBarPlacer::check_place_outside_(unsigned long col, const PositionSet& positions,
                                          unsigned long place) {
    const unsigned long first = cross_bar_->get_block_col_range(block_.block_index_ + 1).first;
    for (unsigned long candidate = first; candidate < place; ++candidate) {
        if (positions.test(cross_bar_->col_to_pos(candidate)) &&
            can_take_place_of_(col, candidate)) {
            throw std::logic_error(
                fmt::format("Outside search for col {} skipped col {} and chose col {}.", col,
                            candidate, place));
        }
    }
    if (!can_take_place_of_(col, place)) {
        throw std::logic_error(fmt::format(
            "Outside search for col {} chose col {}, which may not take its place.", col, place));
    }
}

}  // namespace snn
