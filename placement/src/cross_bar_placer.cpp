/*
 * Turns one crossbar of placed neurons into per-core blocks. diagonalize resizes the crossbar,
 * checks the cores left, then walks block by block: it picks a column, swaps that column's kept
 * input rows into the block's fixed row range, and cuts any unplaced rest of the neuron into a
 * remainder column that is moved to another position. Each vertex has a NeuronHelper with a
 * knapsack of weight bins still to place, the positions the neuron still leaves free, and its
 * chain of resend columns. BlockHelper holds the state of the current block and init_helper resets
 * it for each block. After all blocks, prepare_cross_bar links each neuron's resend columns in
 * position order.
 */
#include <algorithm>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include <snn/cross_bar_placer.h>

namespace snn {

// The knapsack takes ownership of the (weight, count) pairs. Every position starts free, and each
// position is cleared as a part of the neuron is placed there.
CrossBarPlacer::NeuronHelper::NeuronHelper(unsigned short,
                                           std::vector<std::pair<int, unsigned>>&& counts) {
    knapsack_.add_from_container(std::move(counts));
    free_positions_.set();
}

// Counts the bins still to place plus the positions already used, since block_size minus the free
// count is the number of used positions; for example, 2 bins left and 3 used positions give 5.
uint64_t CrossBarPlacer::NeuronHelper::estimated_number_of_neurons() const {
    return knapsack_.size() + (block_size - free_positions_.count());
}

// The back() check drops a repeat of the column added just before, so fix and remainder steps on
// one column store it once. A repeat that is not adjacent is still appended.
void CrossBarPlacer::NeuronHelper::add_neuron_to_resend_set(unsigned short position,
                                                            unsigned long col) {
    free_positions_.reset(position);
    if (resend_cols_.empty() || resend_cols_.back() != col) resend_cols_.push_back(col);
}

// Positions before first_position count as already fixed, so a block that starts part way into a
// core works only on the positions after them. Setting first_col_pending_ makes the next fix go
// through fix_first_col_.
void CrossBarPlacer::BlockHelper::init_helper(unsigned short first_position, unsigned long block) {
    block_index_ = block;
    unfixed_positions_.set();
    for (unsigned short position = 0; position < first_position; ++position) {
        unfixed_positions_.reset(position);
    }
    first_col_pending_ = true;
    found_col_.reset();
    kept_weights_.clear();
    // resended_marks_ is cleared only at the columns listed in resended_cols_, so the two must be
    // kept in step by add_resended_col.
    for (unsigned long col : resended_cols_) resended_marks_.set(col, false);
    resended_cols_.clear();
}

CrossBarPlacer::CrossBarPlacer(unsigned long cores_left, std::unique_ptr<CrossBar>&& cross_bar,
                               unsigned long placed_neurons, unsigned long total_neurons)
    : cross_bar_(std::move(cross_bar)),
      cores_left_(cores_left),
      placed_neurons_(placed_neurons),
      total_neurons_(total_neurons) {}

void CrossBarPlacer::log_cross_bar_status(const std::string&) {}

void CrossBarPlacer::log_resended_cols_() const {
    // Writing the set out costs more than the step it reports: only when the line is logged.
    if (logger_ && logger_->should_log(spdlog::level::debug)) {
        logger_->debug("Resended cols: {}", logContainerContent(block_.resended_cols_).str());
    }
}

void CrossBarPlacer::compare_and_print_knapsacks(std::ostream&) {}

// Returns the number of cores this crossbar uses. A crossbar that starts at a nonzero row or col
// shares its first core with the previous one, so that core is not charged against cores_left_.
// For example, 5 blocks with a partial start and 3 cores left set failed_ and return 4.
uint64_t CrossBarPlacer::diagonalize(int cross_bar_index, const std::filesystem::path& log_path) {
    cross_bar_index_ = cross_bar_index;
    log_path_ = log_path;
    log_cross_bar_status("initial");
    cross_bar_->resize_crossbar();
    debug_("Resize crossbar to cores: {}", cross_bar_->blocks());
    const uint64_t partial = cross_bar_->start_col() != 0 || cross_bar_->start_row() != 0 ? 1 : 0;
    if (cores_left_ < cross_bar_->blocks() - partial) {
        failed_ = true;
        return cross_bar_->blocks() - partial;
    }
    // A fresh helper has at most one part per row of its column.
    for (uint64_t col = 0; col < cross_bar_->cols(); ++col) {
        const auto& vertex = cross_bar_->neuron(col).parent_vertex;
        if (vertex && cross_bar_->synapses(col).size() >= block_size) {
            possibly_priority_vertices_.insert(*vertex);
        }
    }
    for (uint64_t block = 0; block < cross_bar_->blocks(); ++block) {
        log_cross_bar_status("begin_core_" + std::to_string(block));
        // A block stops early only when some vertex's knapsack needs more than block_size bins.
        // That (vertex, bins) pair stays in unplaceable_vertex_ and fails the crossbar.
        unplaceable_vertex_ = diagonalize_block_(block);
        log_cross_bar_status("end_core_" + std::to_string(block));
        // The block count is read from the crossbar again after each block, so the core check is
        // repeated as blocks are processed.
        if (unplaceable_vertex_ || cores_left_ < cross_bar_->blocks() - partial) {
            failed_ = true;
            return cross_bar_->blocks() - partial;
        }
    }
    return cross_bar_->blocks();
}

// No rows are fixed yet: the fixed range is set empty at the block's first row, and
// first_unfixed_row_ and cut_row_ both start there.
void CrossBarPlacer::init_block_helper_(unsigned long block) {
    const auto [first_col, end_col] = cross_bar_->get_block_col_range(block);
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block);
    block_.init_helper(cross_bar_->col_to_pos(first_col), block);
    block_.first_unfixed_row_ = first_row;
    block_.cut_row_ = end_row;
    cross_bar_->set_fixed_rows(first_row, first_row);
}

// Returns the bin count only when it exceeds block_size. A column with no parent vertex never
// overflows.
std::optional<uint64_t> CrossBarPlacer::check_knap_overflow_(unsigned long col) {
    const auto& vertex = cross_bar_->neuron(col).parent_vertex;
    if (!vertex) return std::nullopt;
    const size_t bins = get_neuron_helper_(col, *vertex).knapsack_.size();
    if (bins > block_size) return bins;
    return std::nullopt;
}

// Scans the current block's columns in order and reports the first overflowing one as (vertex,
// bins).
std::optional<std::pair<uint64_t, uint64_t>> CrossBarPlacer::check_block_() {
    const auto [first_col, end_col] = cross_bar_->get_block_col_range(block_.block_index_);
    for (unsigned long col = first_col; col < end_col; ++col) {
        if (const auto bins = check_knap_overflow_(col)) {
            return std::pair{*cross_bar_->neuron(col).parent_vertex, *bins};
        }
    }
    return std::nullopt;
}

// Each pass fixes one column, then cuts any unplaced rest of its neuron into a remainder column
// and moves that remainder to a free position. The loop ends when no unfixed position is left, or
// when a fix reports that only empty free columns remain. Leftover rows are handled last by
// axon_resend_block_.
std::optional<std::pair<uint64_t, uint64_t>> CrossBarPlacer::diagonalize_block_(
    unsigned long block) {
    info_("Begin to diagonalize block: {}", block);
    init_block_helper_(block);
    if (auto overflow = check_block_()) return overflow;
    bool stop = false;
    while (true) {
        compare_and_print_knapsacks(std::cout);
        // stop is tested at the top of the next pass. The column that set it still goes through
        // the remainder step, which returns nothing for a column without a vertex.
        if (block_.unfixed_positions_.none() || stop) break;
        // Fixing one column may search the whole crossbar.
        if (cancellation_) cancellation_->check();
        // find_place_for_resend_col_ may have set found_col_ to the remainder column in the
        // previous pass. In that case the remainder is fixed next without a new search.
        if (!block_.found_col_) find_col_to_place_();
        stop = fix_found_col_();
        const auto remainder = resend_col_remainder_(*block_.found_col_);
        // Both are cleared before the remainder is placed, because find_place_for_resend_col_ uses
        // kept_weights_ to decide whether to queue the remainder as the next column.
        block_.found_col_.reset();
        block_.kept_weights_.clear();
        if (remainder) find_place_for_resend_col_(*remainder);
    }
    axon_resend_block_();
    return std::nullopt;
}

void CrossBarPlacer::neuron_completed_() {
    info_("Fully place hidden neuron to crossbar, percent of placed neurons: ");
    ++placed_neurons_;
    if (logger_) log_progress_bar(logger_, placed_neurons_, total_neurons_, 50);
}

// The block's first column takes the whole first bin of its knapsack. For each (weight, count) in
// the bin, the matching rows are collected and swapped to the top of the block, and the fixed
// range and cut_row_ end just after them. Returns true only for a column with no parent vertex,
// which ends the block.
bool CrossBarPlacer::fix_first_col_(unsigned long col) {
    debug_("Start to fix col as first col in whole crossbar block: {}", col);
    const auto& vertex = cross_bar_->neuron(col).parent_vertex;
    if (!vertex) return true;
    NeuronHelper& helper = get_neuron_helper_(col, *vertex);
    // A neuron without inputs has no bins: it fixes no rows.
    const bool has_inputs = !helper.knapsack_.bins().empty();
    std::vector<unsigned long> rows;
    if (has_inputs) {
        for (const auto& [weight, count] : helper.knapsack_.bins().front().items()) {
            const auto weight_rows = cross_bar_->synapses(col).get_rows_by_weight_capacity_pair(
                static_cast<short>(weight), count);
            rows.insert(rows.end(), weight_rows.begin(), weight_rows.end());
        }
    }
    std::sort(rows.begin(), rows.end());
    const uint64_t first_row = cross_bar_->get_block_row_range(block_.block_index_).first;
    std::vector<std::pair<unsigned long, unsigned long>> swaps;
    swaps.reserve(rows.size());
    // After sorting, the lowest row goes to first_row. For example, rows 7, 2, 9 with first_row 0
    // give swaps 2→0, 7→1, 9→2.
    for (size_t i = 0; i < rows.size(); ++i) swaps.emplace_back(rows[i], first_row + i);
    cross_bar_->swap_rows_in_order(swaps);
    // The neuron counts as placed only when pop_front returns true. A neuron without inputs pops
    // nothing.
    if (has_inputs && helper.knapsack_.pop_front()) neuron_completed_();
    const unsigned short position = cross_bar_->col_to_pos(col);
    helper.add_neuron_to_resend_set(position, col);
    track_priority_(*vertex, helper);
    block_.unfixed_positions_.reset(position);
    block_.first_unfixed_row_ = block_.cut_row_ = first_row + rows.size();
    cross_bar_->set_fixed_rows(first_row, block_.first_unfixed_row_);
    debug_("Unfixed rows in block now start from pos: {}.", block_.first_unfixed_row_);
    debug_("Fix col: {}.", col);
    return false;
}

// Without kept weights there are three cases. A neuron's column is fixed whole and counted as
// completed. An empty column at or past free_cols_border returns true to end the block. An earlier
// empty column is marked unempty and its position is taken.
bool CrossBarPlacer::fix_found_col_() {
    const unsigned long col = *block_.found_col_;
    if (block_.first_col_pending_) {
        block_.first_col_pending_ = false;
        return fix_first_col_(col);
    }
    debug_("Start to fix col: {}.", col);
    const auto& vertex = cross_bar_->neuron(col).parent_vertex;
    const unsigned short position = cross_bar_->col_to_pos(col);
    if (block_.kept_weights_.empty()) {
        if (vertex) {
            neuron_completed_();
            NeuronHelper& helper = get_neuron_helper_(col, *vertex);
            helper.add_neuron_to_resend_set(position, col);
            track_priority_(*vertex, helper);
        } else if (col >= cross_bar_->free_cols_border()) {
            return true;
        } else {
            cross_bar_->make_unempty(col);
        }
    } else {
        // Kept rows inside the fixed range are packed to the top of the block, and rows below it
        // are appended right after the range. For example, first_row 0, unfixed 4 and kept rows 2,
        // 6, 5 give swaps 2→0, 5→4, 6→5 and a new range end of 6.
        NeuronHelper& helper = get_neuron_helper_(col, *vertex);
        const uint64_t unfixed = block_.first_unfixed_row_;
        const uint64_t first_row = cross_bar_->get_block_row_range(block_.block_index_).first;
        std::unordered_map<int, unsigned> amounts;
        std::vector<unsigned long> fixed_rows;
        std::vector<unsigned long> free_rows;
        for (const auto& [weight, rows] : block_.kept_weights_) {
            amounts.emplace(weight, static_cast<unsigned>(rows.size()));
            for (unsigned long row : rows) (row < unfixed ? fixed_rows : free_rows).push_back(row);
        }
        std::sort(fixed_rows.begin(), fixed_rows.end());
        std::sort(free_rows.begin(), free_rows.end());
        std::vector<std::pair<unsigned long, unsigned long>> swaps;
        swaps.reserve(fixed_rows.size() + free_rows.size());
        for (size_t i = 0; i < fixed_rows.size(); ++i) {
            swaps.emplace_back(fixed_rows[i], first_row + i);
        }
        for (size_t i = 0; i < free_rows.size(); ++i) {
            swaps.emplace_back(free_rows[i], unfixed + i);
        }
        cross_bar_->swap_rows_in_order(swaps);
        // amounts gives the number of rows kept for each weight, and these are removed from the
        // knapsack. The neuron counts as placed only when delete_weights returns true.
        if (helper.knapsack_.delete_weights(amounts)) neuron_completed_();
        helper.add_neuron_to_resend_set(position, col);
        track_priority_(*vertex, helper);
        if (!free_rows.empty()) {
            block_.first_unfixed_row_ = block_.cut_row_ = unfixed + free_rows.size();
            cross_bar_->set_fixed_rows(first_row, block_.first_unfixed_row_);
        } else {
            // With no new rows the fixed range stays the same. cut_row_ drops to just past the
            // packed rows, so the following remainder cut happens there.
            block_.cut_row_ = first_row + fixed_rows.size();
        }
    }
    block_.unfixed_positions_.reset(position);
    debug_("Unfixed rows in block now start from pos: {}.", block_.first_unfixed_row_);
    debug_("Fix col: {}.", col);
    return false;
}

// Returns a remainder only while the neuron still has bins to place. cut_col splits col at
// cut_row_ and returns the new column, and col joins the neuron's resend chain.
std::optional<unsigned long> CrossBarPlacer::resend_col_remainder_(unsigned long col) {
    const auto& vertex = cross_bar_->neuron(col).parent_vertex;
    if (!vertex) return std::nullopt;
    NeuronHelper& helper = get_neuron_helper_(col, *vertex);
    if (helper.knapsack_.empty()) return std::nullopt;
    const unsigned long remainder = cross_bar_->cut_col(col, block_.cut_row_);
    helper.add_neuron_to_resend_set(cross_bar_->col_to_pos(col), col);
    track_priority_(*vertex, helper);
    return remainder;
}

// Inside the block, and only while the block has unfixed rows, the first partner found wins. A
// partner is either a neuron column whose position is unfixed and free for this neuron, which in
// turn has this column's position free and is not resended, or an empty column past
// free_cols_border. Otherwise find_place_outside_ supplies the partner. The column is then marked
// resended and swapped in both the block state and the crossbar.
void CrossBarPlacer::find_place_for_resend_col_(unsigned long col) {
    NeuronHelper& helper = get_neuron_helper_(col, *cross_bar_->neuron(col).parent_vertex);
    const unsigned short position = cross_bar_->col_to_pos(col);
    const unsigned long block = block_.block_index_;
    debug_("Try to find place inside block {}, for col: {}", block, col);
    std::optional<unsigned long> partner;
    if (block_.first_unfixed_row_ < cross_bar_->get_block_row_range(block).second) {
        // Intersecting with the neuron's free positions leaves out positions this neuron already
        // uses, so two of its parts never share a position.
        const PositionSet open = block_.unfixed_positions_ & helper.free_positions_;
        for (size_t i = open._Find_first(); i < block_size && !partner; i = open._Find_next(i)) {
            const unsigned long candidate =
                cross_bar_->pos_to_col(static_cast<unsigned short>(i), block);
            const auto& vertex = cross_bar_->neuron(candidate).parent_vertex;
            if (vertex) {
                if (get_neuron_helper_(candidate, *vertex).free_positions_.test(position) &&
                    !block_.resended_marks_.test(candidate)) {
                    partner = candidate;
                }
            } else if (candidate >= cross_bar_->free_cols_border()) {
                partner = candidate;
            }
        }
    }
    if (!partner) {
        partner = find_place_outside_(col, helper.free_positions_);
        // When find_place_outside_ leaves kept weights, the remainder becomes the next column to
        // fix, which skips the search in the following pass.
        if (!block_.kept_weights_.empty()) block_.found_col_ = col;
    }
    block_.add_resended_col(col);
    block_.swapCols(col, *partner);
    log_resended_cols_();
    cross_bar_->swap_cols(col, *partner);
}

// Each row of the finished block that get_first_col_with_weight_on_row still reports is cut at
// that column if it lies in the fixed range, or else swapped with a free row. Free rows are first
// moved to start no earlier than the block's end.
void CrossBarPlacer::axon_resend_block_() {
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block_.block_index_);
    const unsigned long end_col = cross_bar_->get_block_col_range(block_.block_index_).second;
    if (cross_bar_->free_rows_begin_id() < end_row) cross_bar_->set_free_rows_begin_id(end_row);
    for (unsigned long row = first_row; row < end_row; ++row) {
        const auto col = cross_bar_->get_first_col_with_weight_on_row(row, end_col);
        if (!col) continue;
        if (row < block_.first_unfixed_row_) {
            cross_bar_->cut_row(row, *col);
        } else {
            cross_bar_->swap_with_free_row(row);
        }
    }
}

// Returns 0 unless the last block ends in empty columns and unused rows. Otherwise it packs the
// first free row position into the low 16 bits and the first free column position above them; for
// example, 3 and 10 give 3 | 10 << 16 = 655363. When rows past the block are already in use,
// end_correction_ is set to 1.
uint64_t CrossBarPlacer::get_next_crossbar_starting_positions() {
    const uint64_t block = cross_bar_->blocks() - 1;
    const auto [first_col, end_col] = cross_bar_->get_block_col_range(block);
    const auto [first_row, end_row] = cross_bar_->get_block_row_range(block);
    if (cross_bar_->neuron(end_col - 1).parent_vertex) return 0;
    // Moves left while the previous column is also empty, so free_col is the first trailing empty
    // column; for example, with end_col 8 and columns 5 to 7 empty, the result is 5.
    unsigned long free_col = end_col - 1;
    while (free_col > first_col && !cross_bar_->neuron(free_col - 1).parent_vertex) --free_col;
    if (end_row < cross_bar_->free_rows_begin_id()) {
        end_correction_ = 1;
        return 0;
    }
    if (cross_bar_->axon(end_row - 1).pos_spike_visit != 0) return 0;
    // Finds the first of the trailing rows whose pos_spike_visit is zero, in the same way as for
    // the columns.
    unsigned long free_row = end_row - 1;
    while (free_row > first_row && cross_bar_->axon(free_row - 1).pos_spike_visit == 0) --free_row;
    const uint64_t row_position = cross_bar_->row_to_pos(free_row);
    const uint64_t col_position = cross_bar_->col_to_pos(free_col);
    debug_("Positions for next crossbar start from row: {}, col: {}", row_position, col_position);
    return row_position | col_position << 16;
}

// For each neuron, the old resend chain starting at its first recorded column is deleted. The
// columns are then relinked in ascending position, each one to the next by place_ns. stable_sort
// keeps insertion order among equal positions, and a neuron with a single column gets no link.
void CrossBarPlacer::prepare_cross_bar() {
    info_("Start to prepare cross_bar {} for mapping.", cross_bar_index_);
    for (auto& [vertex, helper] : neuron_helpers_) {
        auto& cols = helper.resend_cols_;
        if (cols.empty()) continue;
        cross_bar_->delete_col_resend_chain(cols.front(), cols);
        std::stable_sort(cols.begin(), cols.end(), [this](unsigned long a, unsigned long b) {
            return cross_bar_->col_to_pos(a) < cross_bar_->col_to_pos(b);
        });
        for (size_t i = 1; i < cols.size(); ++i) cross_bar_->place_ns(cols[i - 1], cols[i]);
    }
    info_("Finish to prepare cross_bar {} for mapping.", cross_bar_index_);
    log_cross_bar_status("mapping_prepared");
}

void log_progress_bar(const std::shared_ptr<spdlog::logger>& logger, unsigned long done,
                      unsigned long total, int width) {
    // For example, 3 of 10 at width 50 gives ratio 0.3, then 15 '=' characters, one '>', 34 spaces
    // and "30%". At done == total, reached equals width and no '>' is drawn.
    const float ratio = static_cast<float>(done) / static_cast<float>(total);
    const int reached = static_cast<int>(static_cast<float>(width) * ratio);
    std::string line = "[";
    for (int i = 0; i < width; ++i) {
        line += i < reached ? '=' : (i == reached ? '>' : ' ');
    }
    line += "] ";
    line += std::to_string(static_cast<long long>(static_cast<double>(ratio) * 100.0));
    line += '%';
    logger->info("{}", line);
}

}  // namespace snn
