/*
 * Keeps a crossbar whose columns are Neurons holding synapse weights and whose rows are
 * AxonTargets, both owned by position and grown block_size_ at a time. Rows and columns also carry
 * stable keys in row_order_ and col_order_. The lazily built row index row_cols_ lists, for each
 * row key, the keys of the columns with a weight there, so moving keys leaves the lists valid.
 * free_cols_, free_rows_begin_id_ and free_cols_border_ track what cuts and swaps may still take.
 * Per-column counts of weights on the fixed rows and the fixed_cols_ marks follow every cell move,
 * and check_consistency recomputes all of this.
 */
#include <algorithm>
#include <iterator>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include <snn/cross_bar.h>

namespace snn {

namespace {

// The column lists of the row index hold column keys in no particular order.
void replace_key(std::vector<uint32_t>& keys, uint32_t from, uint32_t to) {
    *std::find(keys.begin(), keys.end(), from) = to;
}

// Adds only when absent, so each column appears at most once in a row's list.
void insert_key(std::vector<uint32_t>& keys, uint32_t key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

// Fills the gap with the last key, so order is not kept; an absent key changes nothing.
void erase_key(std::vector<uint32_t>& keys, uint32_t key) {
    const auto place = std::find(keys.begin(), keys.end(), key);
    if (place == keys.end()) return;
    *place = keys.back();
    keys.pop_back();
}

}  // namespace

void init_empty_col(Neuron& neuron, uint64_t index) {
    neuron.position = index;
    neuron.ns_target = nullptr;
}

void init_empty_row(AxonTarget& axon, uint64_t index) {
    axon.position = index;
    axon.resend_target = nullptr;
    axon.resend_dt = 0;
    axon.pos_spike_visit = 0;
}

// The start values shorten the first block to block_size_ minus start; later blocks hold
// block_size_ each.
CrossBar::CrossBar(unsigned short start_row, unsigned short start_col)
    : start_row_(start_row), start_col_(start_col) {}

AxonTarget& CrossBar::create_row_() {
    // Checked before rows_ grows, so row indices 0 through Synapses::max_row are accepted.
    if (rows_ > Synapses::max_row) {
        throw std::length_error(
            fmt::format("Crossbar row {} out of range 0..{}", rows_, Synapses::max_row));
    }
    auto axon = std::make_unique<AxonTarget>();
    init_empty_row(*axon, rows_);
    axons_.push_back(std::move(axon));
    // Each new row gets a key and an empty column-key list, one list per row key.
    row_order_->add();
    row_cols_.emplace_back();
    ++rows_;
    return *axons_.back();
}

Neuron& CrossBar::create_col_() {
    auto neuron = std::make_unique<Neuron>();
    init_empty_col(*neuron, cols_);
    // All columns share the crossbar's row order, so a swap in row_order_ moves a row's cells in
    // every column at once.
    neuron->synapses.set_row_order(row_order_.get());
    neurons_.push_back(std::move(neuron));
    col_order_.add();
    // A new column is free; its index exceeds all in free_cols_, so the end is the right hint.
    free_cols_.insert(free_cols_.end(), cols_);
    ++cols_;
    return *neurons_.back();
}

void CrossBar::add_block_() {
    for (unsigned i = 0; i < block_size_; ++i) create_col_();
    for (unsigned i = 0; i < block_size_; ++i) create_row_();
    ++blocks_;
    debug_("Add new block to crossbar. Now {} blocks.", blocks_);
}

void CrossBar::add_block() {
    add_block_();
}

void CrossBar::resize_crossbar() {
    const uint64_t size = block_size_;
    // Cells needed to reach the next block boundary; an empty side gets a whole block. Size 4: 6
    // used needs 2, 8 needs 0, 0 needs 4.
    auto missing = [size](uint64_t used) -> uint64_t {
        if (used == 0) return size;
        return used % size == 0 ? 0 : size - used % size;
    };
    for (uint64_t i = missing(start_col_ + cols_); i > 0; --i) create_col_();
    // The padding rows added next count as free.
    free_rows_begin_id_ = rows_;
    for (uint64_t i = missing(start_row_ + rows_); i > 0; --i) create_row_();
    // The first block holds size minus start_col_ columns: size 4, start_col_ 1 and 7 columns give
    // (7 - 3) / 4 + 1 = 2 blocks.
    const uint64_t col_blocks = (cols_ - (size - start_col_)) / size + 1;
    const uint64_t row_blocks = (rows_ - (size - start_row_)) / size + 1;
    blocks_ = col_blocks;
    // The smaller side gets whole blocks until both have the same block count.
    if (row_blocks > col_blocks) {
        for (uint64_t i = 0; i < (row_blocks - col_blocks) * size; ++i) create_col_();
        blocks_ = row_blocks;
    } else if (row_blocks < col_blocks) {
        for (uint64_t i = 0; i < (col_blocks - row_blocks) * size; ++i) create_row_();
    }
    debug_("Resize crossbar to {} blocks.", blocks_);
    ensure_row_index_();
    check_if_enabled_();
}

unsigned long CrossBar::place_vertex(unsigned long vertex) {
    // The new column enters free_cols_ as its last element and is taken out at once.
    Neuron& neuron = create_col_();
    neuron.parent_vertex = vertex;
    free_cols_.erase(std::prev(free_cols_.end()));
    ++free_cols_border_;
    debug_("Place graph vertex {} to crossbar.", vertex);
    return neuron.position;
}

void CrossBar::place_graph_source(unsigned long vertex, unsigned char dt) {
    AxonTarget& axon = create_row_();
    axon.graph_source = GraphSource{vertex, dt};
    axon.pos_spike_visit = 1;
    ++free_rows_begin_id_;
    debug_("Place spike from {} to crossbar axon.", vertex);
}

void CrossBar::place_axon_resend(unsigned char dt) {
    AxonTarget& axon = create_row_();
    // create_row_ has already raised rows_, so rows_ - 2 is the row placed before this one; it now
    // resends here after dt.
    AxonTarget& previous = *axons_[rows_ - 2];
    previous.resend_target = &axon;
    previous.resend_dt = dt;
    axon.pos_spike_visit = previous.pos_spike_visit;
    ++free_rows_begin_id_;
}

void CrossBar::place_spike(unsigned long col, short weight) {
    // Spikes always go to the newest row.
    const unsigned long row = rows_ - 1;
    Synapses& synapses = neurons_[col]->synapses;
    // Weights add up in the cell: 3 plus -3 sums to 0, so the cell is deleted and the column
    // leaves the row's index list.
    const short sum = static_cast<short>(synapses.weight_at(row).value_or(0) + weight);
    // On a fixed row the old weight's count is dropped and the new sum's counted, matching a
    // recount.
    if (is_fixed_row_(row)) {
        if (const auto old = synapses.weight_at(row)) count_fixed_(*neurons_[col], *old, -1);
        if (sum != 0) count_fixed_(*neurons_[col], sum, 1);
    }
    if (sum == 0) {
        if (synapses.has_weight(row)) synapses.delete_weight_(row);
        if (row_index_built_) erase_key(cols_on_row_(row), col_order_.key_at(col));
    } else {
        synapses.add_weigh(row, sum);
        if (row_index_built_) insert_key(cols_on_row_(row), col_order_.key_at(col));
    }
    check_if_enabled_();
}

void CrossBar::place_ns(unsigned long col, unsigned long target_col) {
    // A pointer, not an index, so the link follows the neuron through column swaps;
    // get_next_daisy_col reads its current position.
    neurons_[col]->ns_target = neurons_[target_col].get();
}

void CrossBar::make_unempty(unsigned long col) {
    if (free_cols_.erase(col) != 0) debug_("Col {} now is mark as unempt.", col);
}

// Half-open range of block k: with block_size_ 4 and start_col_ 1, block 0 is [0, 3) and block 1
// is [3, 7).
std::pair<unsigned long, unsigned long> CrossBar::get_block_col_range(unsigned long k) const {
    if (k == 0) return {0, block_size_ - start_col_};
    return {k * block_size_ - start_col_, (k + 1) * block_size_ - start_col_};
}

std::pair<unsigned long, unsigned long> CrossBar::get_block_row_range(unsigned long k) const {
    if (k == 0) return {0, block_size_ - start_row_};
    return {k * block_size_ - start_row_, (k + 1) * block_size_ - start_row_};
}

unsigned short CrossBar::col_to_pos(unsigned long col) const {
    // Slot inside the block: with block_size_ 4 and start_col_ 1, column 3 is slot 0 of block 1.
    return static_cast<unsigned short>((col + start_col_) % block_size_);
}

unsigned short CrossBar::row_to_pos(unsigned long row) const {
    return static_cast<unsigned short>((row + start_row_) % block_size_);
}

unsigned long CrossBar::pos_to_col(unsigned short pos, unsigned long k) const {
    if (k == 0) return pos - start_col_;
    return pos + k * block_size_ - start_col_;
}

unsigned long CrossBar::get_col_core(unsigned long col) const {
    // With block_size_ 4 and start_col_ 1, column 2 is in block 0, 3 in block 1, 7 in block 2.
    const unsigned long first_block = block_size_ - start_col_;
    return col < first_block ? 0 : (col - first_block) / block_size_ + 1;
}

unsigned long CrossBar::get_row_core(unsigned long row) const {
    const unsigned long first_block = block_size_ - start_row_;
    return row < first_block ? 0 : (row - first_block) / block_size_ + 1;
}

std::optional<unsigned long> CrossBar::get_next_daisy_col(unsigned long col) const {
    const Neuron* next = neurons_[col]->ns_target;
    if (next == nullptr) return std::nullopt;
    return next->position;
}

// Fills row_cols_ and row_index_built_ on the first call; after that, mutating operations keep the
// lists in step.
void CrossBar::ensure_row_index_() const {
    if (row_index_built_) return;
    for (auto& cols : row_cols_) cols.clear();
    for (uint64_t col = 0; col < cols_; ++col) {
        for (const auto& [row_key, weight] : neurons_[col]->synapses.keyed_cells()) {
            row_cols_[row_key].push_back(col_order_.key_at(col));
        }
    }
    row_index_built_ = true;
}

std::optional<unsigned long> CrossBar::get_first_col_with_weight_on_row(
    unsigned long row, unsigned long from_col) const {
    ensure_row_index_();
    std::optional<unsigned long> first;
    // The list is unordered, so every key is mapped back to a position and the smallest at or past
    // from_col wins; nullopt if none.
    for (uint32_t key : cols_on_row_(row)) {
        const unsigned long col = col_order_.position_of(key);
        if (col >= from_col && (!first || col < *first)) first = col;
    }
    return first;
}

std::optional<unsigned long> CrossBar::get_first_col_with_weight_on_fixed_rows(
    unsigned long from_col) const {
    return fixed_cols_.find_from(from_col);
}

void CrossBar::take_rows_for_swap_(unsigned long a, unsigned long b) {
    // Only rows up to the first free row may be swapped; using that row moves the boundary past
    // it. With the boundary at 5, swapping 2 and 5 moves it to 6, while 2 and 6 throws.
    if (free_rows_begin_id_ < std::max(a, b)) {
        throw std::logic_error(fmt::format(
            "Try to swap with non-first empty row: row1={}, row2: {}, free_rows_begin_id_: {}", a,
            b, free_rows_begin_id_));
    }
    if (free_rows_begin_id_ == a) {
        free_rows_begin_id_ = a + 1;
    } else if (free_rows_begin_id_ == b) {
        free_rows_begin_id_ = b + 1;
    }
    debug_("Swap row: {} with row {}", a, b);
}

void CrossBar::swap_rows_in_order(
    const std::vector<std::pair<unsigned long, unsigned long>>& swaps) {
    ensure_row_index_();
    // The row whose content each position will hold, following the swaps one by one.
    std::unordered_map<unsigned long, unsigned long> source_of;
    std::optional<std::logic_error> refusal;
    // Composes the swaps into one permutation: (1, 2) then (2, 3) leaves 1 holding old row 2, 2
    // old row 3, 3 old row 1.
    for (const auto& [a, b] : swaps) {
        try {
            take_rows_for_swap_(a, b);
        } catch (const std::logic_error& error) {
            // The swaps before the refused one still take effect, as one by one.
            refusal = error;
            break;
        }
        // A self-swap still passes take_rows_for_swap_, so it can advance the free boundary.
        if (a == b) continue;
        const unsigned long source_a = source_of.try_emplace(a, a).first->second;
        const unsigned long source_b = source_of.try_emplace(b, b).first->second;
        source_of[a] = source_b;
        source_of[b] = source_a;
    }
    std::vector<std::pair<unsigned long, unsigned long>> moves;
    for (const auto& [to, from] : source_of) {
        if (to != from) moves.emplace_back(to, from);
    }
    std::sort(moves.begin(), moves.end());
    // Earlier swaps are applied before the refusal is rethrown.
    move_rows_(moves);
    check_if_enabled_();
    if (refusal) throw *refusal;
}

void CrossBar::move_rows_(const std::vector<std::pair<unsigned long, unsigned long>>& moves) {
    if (moves.empty()) return;
    // Cells leave the fixed-row counts before any enter, so that no count drops below zero.
    for (const auto& [to, from] : moves) {
        if (is_fixed_row_(from) && !is_fixed_row_(to)) {
            count_row_move_(from, to, cols_on_row_(from));
        }
    }
    for (const auto& [to, from] : moves) {
        if (!is_fixed_row_(from) && is_fixed_row_(to)) {
            count_row_move_(from, to, cols_on_row_(from));
        }
    }
    std::vector<std::pair<uint32_t, std::unique_ptr<AxonTarget>>> moved;
    moved.reserve(moves.size());
    // All sources are taken out before any target is written, since a target may be another move's
    // source.
    for (const auto& [to, from] : moves) {
        moved.emplace_back(row_order_->key_at(from), std::move(axons_[from]));
    }
    for (size_t i = 0; i < moves.size(); ++i) {
        const unsigned long to = moves[i].first;
        // Placing the key carries the row's cells and its row_cols_ list, so neither is rewritten.
        row_order_->place(to, moved[i].first);
        axons_[to] = std::move(moved[i].second);
        axons_[to]->position = to;
    }
}

void CrossBar::swap_rows(unsigned long a, unsigned long b) {
    ensure_row_index_();
    take_rows_for_swap_(a, b);
    if (a == b) return;
    std::swap(axons_[a], axons_[b]);
    axons_[a]->position = a;
    axons_[b]->position = b;
    // Counts change only when fixedness differs, and are read before row_order_ swaps the cells.
    if (is_fixed_row_(a) != is_fixed_row_(b)) {
        count_row_move_(a, b, cols_on_row_(a));
        count_row_move_(b, a, cols_on_row_(b));
    }
    row_order_->swap(a, b);
    check_if_enabled_();
}

void CrossBar::swap_with_free_row(unsigned long row) {
    // With no free row left a block is added first, so free_row is below rows_.
    if (free_rows_begin_id_ == rows_) add_block_();
    const uint64_t free_row = free_rows_begin_id_;
    debug_("Swap row {}, with free row {}.", row, free_row);
    swap_rows(row, free_row);
}

void CrossBar::swap_cols(unsigned long a, unsigned long b) {
    ensure_row_index_();
    debug_("Swap col: {} with col {}", a, b);
    if (a == b) return;
    const bool a_free = free_cols_.count(a) != 0;
    const bool b_free = free_cols_.count(b) != 0;
    // When exactly one column is free, the free mark follows the content: the free index receives
    // the occupied neuron, the other becomes free.
    if (a_free != b_free) {
        const unsigned long occupied = a_free ? a : b;
        const unsigned long freed = a_free ? b : a;
        free_cols_.erase(occupied);
        debug_("Col: {} is not free now.", occupied);
        free_cols_.insert(freed);
        debug_("Col: {} is free col now.", freed);
        if (occupied >= free_cols_border_) {
            free_cols_border_ = occupied + 1;
            debug_("Free cols now begin from col: {}.", free_cols_border_);
        }
    }
    // Column keys swap with the neurons, so the row index lists stay valid.
    col_order_.swap(a, b);
    std::swap(neurons_[a], neurons_[b]);
    neurons_[a]->position = a;
    neurons_[b]->position = b;
    // fixed_cols_ is indexed by position, so both marks are reset from the moved counts.
    fixed_cols_.set(a, !neurons_[a]->fixed_weight_counts.empty());
    fixed_cols_.set(b, !neurons_[b]->fixed_weight_counts.empty());
    check_if_enabled_();
}

unsigned long CrossBar::cut_col(unsigned long col, unsigned long from_row) {
    ensure_row_index_();
    if (free_cols_.empty()) add_block_();
    // The lowest free column is used.
    const unsigned long free_col = *free_cols_.begin();
    const uint32_t col_key = col_order_.key_at(col);
    const uint32_t free_key = col_order_.key_at(free_col);
    // Index entries and counts move while the cells are still in col, before range_weights_move
    // carries them to free_col.
    for (const auto& [row, weight] : neurons_[col]->synapses.cells_from(from_row)) {
        replace_key(cols_on_row_(row), col_key, free_key);
        if (is_fixed_row_(row)) {
            count_fixed_(*neurons_[col], weight, -1);
            count_fixed_(*neurons_[free_col], weight, 1);
        }
    }
    neurons_[col]->synapses.range_weights_move(neurons_[free_col], from_row);
    // col continues into free_col, and both serve the same vertex.
    neurons_[col]->ns_target = neurons_[free_col].get();
    neurons_[free_col]->parent_vertex = neurons_[col]->parent_vertex;
    debug_("Cut col {} form row {}.", col, from_row);
    free_cols_.erase(free_col);
    debug_("Col: {} is not free now.", free_col);
    if (free_col >= free_cols_border_) {
        ++free_cols_border_;
        debug_("Free cols now begin from col: {}.", free_cols_border_);
    }
    check_if_enabled_();
    return free_col;
}

void CrossBar::cut_row(unsigned long row, unsigned long from_col) {
    ensure_row_index_();
    if (free_rows_begin_id_ == rows_) add_block_();
    const uint64_t free_row = free_rows_begin_id_;
    auto& keys_row = cols_on_row_(row);
    auto& keys_free = cols_on_row_(free_row);
    const auto before_cut = [this, from_col](uint32_t key) {
        return col_order_.position_of(key) < from_col;
    };
    // Keys of columns before from_col stay in front; those behind change rows. Cells in columns 1,
    // 5 and 7 with from_col 5 send 5 and 7 to the free row.
    const auto tail_row = std::partition(keys_row.begin(), keys_row.end(), before_cut);
    const auto tail_free = std::partition(keys_free.begin(), keys_free.end(), before_cut);
    std::vector<uint32_t> moved_to_free(tail_row, keys_row.end());
    std::vector<uint32_t> moved_to_row(tail_free, keys_free.end());
    // Counted before the weights swap, since count_row_move_ reads them at their old rows.
    if (is_fixed_row_(row) != is_fixed_row_(free_row)) {
        count_row_move_(row, free_row, moved_to_free);
        count_row_move_(free_row, row, moved_to_row);
    }
    std::sort(moved_to_free.begin(), moved_to_free.end());
    for (uint32_t key : moved_to_free) neuron_of_key_(key).synapses.swap_weights(row, free_row);
    for (uint32_t key : moved_to_row) {
        // A column in both tails is swapped once; a second swap would put its weights back.
        if (!std::binary_search(moved_to_free.begin(), moved_to_free.end(), key)) {
            neuron_of_key_(key).synapses.swap_weights(row, free_row);
        }
    }
    keys_row.erase(tail_row, keys_row.end());
    keys_free.erase(tail_free, keys_free.end());
    keys_row.insert(keys_row.end(), moved_to_row.begin(), moved_to_row.end());
    keys_free.insert(keys_free.end(), moved_to_free.begin(), moved_to_free.end());

    // The new row takes over the source's resend target, and the source resends to it with dt 0.
    AxonTarget& source = *axons_[row];
    AxonTarget& copy = *axons_[free_row];
    copy.resend_target = source.resend_target;
    copy.resend_dt = source.resend_dt;
    source.resend_target = &copy;
    source.resend_dt = 0;
    copy.pos_spike_visit = 1;
    free_rows_begin_id_ = free_row + 1;
    debug_("Cut row {} from colum {}. Now free rows begin from {}", row, from_col, free_row + 1);
    check_if_enabled_();
}

// Clears every ns_target link along the chain from col; the second argument is not read.
void CrossBar::delete_col_resend_chain(unsigned long col, const std::vector<unsigned long>&) {
    Neuron* neuron = neurons_[col].get();
    while (neuron != nullptr) {
        Neuron* next = neuron->ns_target;
        neuron->ns_target = nullptr;
        neuron = next;
    }
}

// Pairs each weight with how many fixed-row cells of the column hold it. A first entry records the
// neuron in counted_neurons_ and marks the column; a count reaching zero drops its pair, and the
// mark clears when none remain. Counts {(3, 1)} with delta -1 for weight 3 leave the column
// unmarked.
void CrossBar::count_fixed_(Neuron& neuron, short weight, int delta) {
    auto& counts = neuron.fixed_weight_counts;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [weight](const auto& entry) { return entry.first == weight; });
    if (it == counts.end()) {
        if (counts.empty()) {
            counted_neurons_.push_back(&neuron);
            fixed_cols_.set(neuron.position, true);
        }
        counts.emplace_back(weight, 0);
        it = std::prev(counts.end());
    }
    it->second = static_cast<unsigned>(static_cast<int>(it->second) + delta);
    if (it->second == 0) {
        counts.erase(it);
        if (counts.empty()) fixed_cols_.set(neuron.position, false);
    }
}

void CrossBar::count_row_move_(unsigned long from, unsigned long to,
                               const std::vector<uint32_t>& col_keys) {
    // Onto a fixed row adds, off one subtracts; every caller passes only moves that change
    // fixedness, with weights still at from.
    const int delta = is_fixed_row_(to) ? 1 : -1;
    for (uint32_t key : col_keys) {
        Neuron& neuron = neuron_of_key_(key);
        count_fixed_(neuron, *neuron.synapses.weight_at(from), delta);
    }
}

void CrossBar::set_fixed_rows(unsigned long first, unsigned long end) {
    ensure_row_index_();
    // A new start or shorter range recounts from first; a growing range counts only added rows.
    // [2, 5) then [2, 8) counts rows 5 to 7; [3, 8) recounts 3 to 7.
    if (first != fixed_first_ || end < fixed_end_) {
        for (Neuron* neuron : counted_neurons_) {
            neuron->fixed_weight_counts.clear();
            fixed_cols_.set(neuron->position, false);
        }
        counted_neurons_.clear();
        fixed_first_ = first;
        fixed_end_ = first;
    }
    for (unsigned long row = fixed_end_; row < end; ++row) {
        for (uint32_t key : cols_on_row_(row)) {
            Neuron& neuron = neuron_of_key_(key);
            count_fixed_(neuron, *neuron.synapses.weight_at(row), 1);
        }
    }
    fixed_end_ = end;
    check_if_enabled_();
}

void CrossBar::check_if_enabled_() {
    // Every mutating operation ends here; the full check runs only when self_check_enabled_ is
    // set.
    if (self_check_enabled_) check_consistency();
}

void CrossBar::check_consistency() const {
    if (cols_ != neurons_.size()) {
        throw std::logic_error("Number of cols doesn't equal to number of neurons.");
    }
    if (rows_ != axons_.size()) {
        throw std::logic_error("Number of rows doesn't equal to number of axons.");
    }
    for (uint64_t col = 0; col < cols_; ++col) {
        if (neurons_[col]->position != col) {
            throw std::logic_error("Something wrong in col numeration.");
        }
    }
    for (uint64_t row = 0; row < rows_; ++row) {
        if (axons_[row]->position != row) {
            throw std::logic_error("Something wrong in row numeration.");
        }
        if (row_order_->size() != rows_ ||
            row_order_->position_of(row_order_->key_at(row)) != row) {
            throw std::logic_error(fmt::format("Row order lost row {}.", row));
        }
    }
    size_t cells = 0;
    for (uint64_t col = 0; col < cols_; ++col) {
        const Synapses& synapses = neurons_[col]->synapses;
        synapses.check_invariant();
        if (!row_index_built_) continue;
        const uint32_t col_key = col_order_.key_at(col);
        if (col_order_.position_of(col_key) != col) {
            throw std::logic_error(fmt::format("Column order lost col {}.", col));
        }
        // Each cell must appear once in its row key's list; with the totals compared at the end,
        // the index holds no extra keys.
        for (const auto& [row_key, weight] : synapses.keyed_cells()) {
            if (row_key >= rows_ ||
                std::count(row_cols_[row_key].begin(), row_cols_[row_key].end(), col_key) != 1) {
                throw std::logic_error(fmt::format(
                    "Cell of row key {} in col {} is not in the row index once.", row_key, col));
            }
        }
        cells += synapses.size();
    }
    for (uint64_t col = 0; col < cols_; ++col) {
        // Tests run this after every operation: count without building maps.
        std::vector<std::pair<short, unsigned>> expected;
        // Recounts weights from fixed_first_ up to the first cell at or past fixed_end_, compares
        // them with the kept counts regardless of order, and requires the column to be marked
        // exactly when it has counts.
        for (const auto& [row, weight] : neurons_[col]->synapses.cells_from(fixed_first_)) {
            if (row >= fixed_end_) break;
            const auto entry = std::find_if(expected.begin(), expected.end(),
                                            [w = weight](const auto& e) { return e.first == w; });
            if (entry == expected.end()) {
                expected.emplace_back(weight, 1);
            } else {
                ++entry->second;
            }
        }
        auto counts = neurons_[col]->fixed_weight_counts;
        std::sort(counts.begin(), counts.end());
        std::sort(expected.begin(), expected.end());
        const bool marked = fixed_cols_.test(col);
        if (counts != expected || marked == counts.empty()) {
            throw std::logic_error(fmt::format("Fixed row counts of col {} are out of date.", col));
        }
    }
    if (!row_index_built_) return;
    size_t indexed = 0;
    for (const auto& cols : row_cols_) indexed += cols.size();
    if (indexed != cells) {
        throw std::logic_error(
            fmt::format("Row index holds {} cells, the columns hold {}.", indexed, cells));
    }
}

void CrossBar::print(std::ostream& os) const {
    // A broken crossbar throws here instead of printing.
    check_consistency();
    os << "CrossBar Status:\n";
    os << "Cols: " << cols_ << ", Rows: " << rows_ << '\n';
    for (const auto& neuron : neurons_) {
        os << "Neuron: " << neuron->position << ", parent vertex: ";
        if (neuron->parent_vertex) {
            os << *neuron->parent_vertex;
        } else {
            os << "empty vertex.";
        }
        os << ", ns target: ";
        if (neuron->ns_target) {
            os << neuron->ns_target->position;
        } else {
            os << "none";
        }
        os << '\n';
        neuron->synapses.print(os);
    }
    for (const auto& axon : axons_) {
        os << "Axon: " << axon->position << ", resend target: ";
        if (axon->resend_target) {
            os << axon->resend_target->position;
        } else {
            os << "none";
        }
        // unsigned{} prints the char fields as numbers.
        os << ", resend dt: " << unsigned{axon->resend_dt} << ", graph source: ";
        if (axon->graph_source) {
            os << axon->graph_source->vertex << " dt " << unsigned{axon->graph_source->dt};
        } else {
            os << "none";
        }
        os << ", visit: " << unsigned{axon->pos_spike_visit} << '\n';
    }
    os << "First free row: " << free_rows_begin_id_ << "\nFree cols:";
    for (uint64_t col : free_cols_) os << ' ' << col;
    os << "\nFree cols border: " << free_cols_border_ << '\n';
}

void CrossBar::print_as_table(std::ostream& os) const {
    // Highest row first, so row 0 is the bottom line; x marks a weight.
    for (uint64_t row = rows_; row-- > 0;) {
        for (uint64_t col = 0; col < cols_; ++col) {
            os << (neurons_[col]->synapses.has_weight(row) ? 'x' : '0');
        }
        os << '\n';
    }
}

}  // namespace snn
