/*
 * Keeps the weights of one crossbar column as a vector of (key, weight) cells sorted by key,
 * together with a count of rows per weight in weight_rows_. Without order_, a row is its own key
 * up to max_row; with order_, rows and keys are translated through key_at and position_of, and key
 * order need not match row order. Appends at the end skip the counts: counted_cells_ marks the
 * counted prefix, and count_pending_ folds in the rest before anything reads or adjusts
 * weight_rows_. The selection methods read these counts to choose groups of rows by weight,
 * favouring up to three weights.
 */
#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include <snn/cross_bar.h>
#include <snn/synapses.h>

namespace snn {

namespace {

// The first cell whose key is not below `key`. Filling appends keys in increasing order and many
// lookups ask about keys beyond either end, so both ends are checked before searching. The search
// halves without branching on the comparison, whose outcome is unpredictable: rows entering the
// fixed rows run it for every column that holds a weight on them.
size_t lower_bound_index(const std::vector<Synapses::Cell>& cells, uint32_t key) {
    if (cells.empty() || cells.back().first < key) return cells.size();
    if (cells.front().first >= key) return 0;
    const Synapses::Cell* first = cells.data();
    size_t length = cells.size();
    // Worked example with keys [2, 5, 7, 9] and key 6: half 2 sees 5 < 6 and jumps to 7, half 1
    // sees 7 not below 6 and stays, so index 2 is returned.
    while (length > 1) {
        const size_t half = length / 2;
        first += static_cast<size_t>(first[half - 1].first < key) * half;
        length -= half;
    }
    // The loop narrows to one candidate that may still be below the key; if so, the answer is the
    // next cell.
    return static_cast<size_t>(first - cells.data()) + (first->first < key ? 1 : 0);
}

}  // namespace

std::optional<uint32_t> Synapses::key_of_(unsigned long row) const {
    if (order_ == nullptr) {
        // Without an order a row is its own key, so any row above max_row has none.
        if (row > max_row) return std::nullopt;
        return static_cast<uint32_t>(row);
    }
    if (row >= order_->size()) return std::nullopt;
    return order_->key_at(row);
}

uint32_t Synapses::existing_key_of_(unsigned long row) const {
    const auto key = key_of_(row);
    if (!key) {
        const unsigned long last = order_ == nullptr ? max_row : order_->size() - 1;
        throw std::out_of_range(fmt::format("Crossbar row {} out of range 0..{}", row, last));
    }
    return *key;
}

std::vector<Synapses::Cell>::const_iterator Synapses::lower_bound_(uint32_t key) const {
    return cells_.begin() + static_cast<std::ptrdiff_t>(lower_bound_index(cells_, key));
}

std::vector<Synapses::Cell>::iterator Synapses::lower_bound_(uint32_t key) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(lower_bound_index(cells_, key));
}

// A row with no key can hold no cell, so it is reported as absent.
std::vector<Synapses::Cell>::const_iterator Synapses::find_(unsigned long row) const {
    const auto key = key_of_(row);
    if (!key) return cells_.end();
    const auto it = lower_bound_(*key);
    return it != cells_.end() && it->first == *key ? it : cells_.end();
}

std::vector<Synapses::Cell> Synapses::cells_in_(unsigned long first, unsigned long end) const {
    std::vector<Cell> cells;
    if (order_ == nullptr) {
        // Clamping to max_row keeps the cast to uint32_t from wrapping. If first is beyond
        // max_row, a cell found at max_row is dropped by the test below.
        for (auto it = lower_bound_(static_cast<uint32_t>(std::min(first, max_row)));
             it != cells_.end() && it->first < end; ++it) {
            if (it->first >= first) cells.push_back(*it);
        }
        return cells;
    }
    // Translated rows are not monotone in key, so every cell is checked and the result is then
    // sorted by row. The returned cells carry rows, not keys.
    for (const auto& [key, weight] : cells_) {
        const unsigned long row = order_->position_of(key);
        if (row >= first && row < end) cells.emplace_back(static_cast<uint32_t>(row), weight);
    }
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return a.first < b.first; });
    return cells;
}

// Adds each cell appended since the last count to its weight. The method is const yet changes
// counted_cells_ and weight_rows_, so both members are mutable.
void Synapses::count_pending_() const {
    for (; counted_cells_ < cells_.size(); ++counted_cells_) {
        ++weight_rows_[cells_[counted_cells_].second];
    }
}

const std::unordered_map<short, unsigned>& Synapses::weight_rows_counted_() const {
    count_pending_();
    return weight_rows_;
}

void Synapses::add_row_of_weight_(short weight) {
    ++weight_rows_[weight];
}

void Synapses::remove_row_of_weight_(short weight) {
    const auto it = weight_rows_.find(weight);
    // Erasing at zero keeps weight_rows_ holding only weights that have rows, which
    // check_invariant and the selection methods rely on.
    if (--it->second == 0) weight_rows_.erase(it);
}

void Synapses::add_weigh(unsigned long row, short weight) {
    const uint32_t key = existing_key_of_(row);
    // Appending a larger key leaves the counts alone: the cell sits past counted_cells_ until
    // count_pending_ counts it.
    if (cells_.empty() || cells_.back().first < key) {
        cells_.emplace_back(key, weight);
        return;
    }
    // Pending cells must be counted before an insert shifts them, otherwise counted_cells_ would
    // no longer mark the uncounted tail.
    count_pending_();
    auto it = lower_bound_(key);
    if (it != cells_.end() && it->first == key) {
        // Overwriting a cell moves one row from the old weight's count to the new one, so the
        // total number of rows is unchanged.
        remove_row_of_weight_(it->second);
        it->second = weight;
    } else {
        cells_.insert(it, Cell{key, weight});
    }
    add_row_of_weight_(weight);
    counted_cells_ = cells_.size();
}

void Synapses::delete_weight_(unsigned long row) {
    // Counting first ensures the removed weight's count includes this cell before it is
    // decremented.
    count_pending_();
    const auto it = lower_bound_(existing_key_of_(row));
    remove_row_of_weight_(it->second);
    cells_.erase(it);
    counted_cells_ = cells_.size();
}

void Synapses::range_weights_move(std::unique_ptr<Neuron>& dst, unsigned long from_row) {
    // Both columns must share one order object, otherwise the same key would name different rows
    // in each.
    if (dst->synapses.order_ != order_) {
        throw std::logic_error("Weights can move only between columns of one crossbar.");
    }
    count_pending_();
    // In row order: the order in which weights first reach dst decides its weight order.
    for (const auto& [row, weight] : cells_from(from_row)) {
        dst->synapses.add_weigh(row, weight);
        remove_row_of_weight_(weight);
    }
    // Each moved weight was already uncounted above, so after the erase every remaining cell is
    // counted again.
    std::erase_if(cells_,
                  [this, from_row](const Cell& cell) { return row_of_(cell.first) >= from_row; });
    counted_cells_ = cells_.size();
}

// The number of rows of each weight does not change, only the cells do.
void Synapses::swap_weights(unsigned long row_a, unsigned long row_b) {
    if (row_a == row_b) return;
    count_pending_();
    const uint32_t a = existing_key_of_(row_a);
    const uint32_t b = existing_key_of_(row_b);
    auto cell_a = lower_bound_(a);
    auto cell_b = lower_bound_(b);
    const bool has_a = cell_a != cells_.end() && cell_a->first == a;
    const bool has_b = cell_b != cells_.end() && cell_b->first == b;
    if (!has_a && !has_b) return;
    if (has_a && has_b) {
        std::swap(cell_a->second, cell_b->second);
        return;
    }
    // One cell moves to the other row: shift the cells between so that the vector stays sorted.
    const auto cell = has_a ? cell_a : cell_b;
    const auto gap = has_a ? cell_b : cell_a;
    const Cell moved{has_a ? b : a, cell->second};
    // Keys [1, 3, 5, 8], with the cell at 3 moving to empty key 7: cell 5 shifts left and 7 fills
    // index 2, giving [1, 5, 7, 8]. Moving 5 to key 2 instead shifts 3 right, giving [1, 2, 3, 8].
    if (moved.first > cell->first) {
        std::move(cell + 1, gap, cell);
        *(gap - 1) = moved;
    } else {
        std::move_backward(gap, cell, cell + 1);
        *gap = moved;
    }
}

void Synapses::move_weights(unsigned long from, unsigned long to) {
    // The weight is read before the delete erases its cell. Its count drops by one and is restored
    // by add_weigh.
    const short weight = *weight_at(from);
    delete_weight_(from);
    add_weigh(to, weight);
}

bool Synapses::has_weights(unsigned long first, unsigned long end) const {
    if (cells_.empty() || first >= end) return false;
    // Under an order, key order is not row order, so every cell is tested.
    if (order_ != nullptr) {
        return std::any_of(cells_.begin(), cells_.end(), [this, first, end](const Cell& cell) {
            const unsigned long row = order_->position_of(cell.first);
            return row >= first && row < end;
        });
    }
    // The column search asks this of many columns at every step; most answers need no search.
    if (cells_.back().first < first) return false;
    // When the smallest key is already at or past first, it alone decides: with first 4, end 6 and
    // keys [5, 9], the answer is true.
    if (cells_.front().first >= first) return cells_.front().first < end;
    const auto it = lower_bound_(static_cast<uint32_t>(std::min(first, max_row)));
    return it != cells_.end() && it->first < end;
}

std::optional<short> Synapses::weight_at(unsigned long row) const {
    const auto it = find_(row);
    if (it == cells_.end()) return std::nullopt;
    return it->second;
}

std::unordered_map<short, std::set<unsigned long>> Synapses::weight_map() const {
    // Inserting the weights in reverse order into as many buckets rebuilds the iteration order
    // of weight_rows_: a key goes to the front of its bucket, an empty bucket to the front.
    std::unordered_map<short, std::set<unsigned long>> rows;
    const auto& weight_rows = weight_rows_counted_();
    rows.rehash(weight_rows.bucket_count());
    std::vector<short> weights;
    weights.reserve(weight_rows.size());
    for (const auto& entry : weight_rows) weights.push_back(entry.first);
    // Empty sets are created first so that the buckets are filled in the counted order.
    for (auto weight = weights.rbegin(); weight != weights.rend(); ++weight) rows[*weight];
    // Each set is ordered, so the rows of a weight come out ascending.
    for (const auto& [key, weight] : cells_) rows[weight].insert(row_of_(key));
    return rows;
}

std::set<unsigned long> Synapses::occupied_axons() const {
    std::set<unsigned long> rows;
    for (const auto& cell : cells_) rows.insert(row_of_(cell.first));
    return rows;
}

std::vector<std::pair<int, unsigned>> Synapses::get_weights_capacity_vector() const {
    const auto& weight_rows = weight_rows_counted_();
    std::vector<std::pair<int, unsigned>> counts(weight_rows.begin(), weight_rows.end());
    // Equal counts in weight order, so that a neuron splits the same way on every run.
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        // Counts {3: 2, 1: 5, -1: 2} sort to (1, 5), (-1, 2), (3, 2).
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return counts;
}

std::vector<unsigned long> Synapses::get_rows_by_weight_capacity_pair(short weight,
                                                                      unsigned n) const {
    return get_rows_by_weight_capacity_pair(weight, n, 0);
}

std::vector<unsigned long> Synapses::get_rows_by_weight_capacity_pair(
    short weight, unsigned n, unsigned long from_row) const {
    std::vector<unsigned long> rows;
    // A weight with no rows at all returns empty without scanning.
    if (weight_rows_counted_().count(weight) == 0) return rows;
    rows.reserve(n);
    for (const auto& [row, row_weight] : cells_from(from_row)) {
        if (rows.size() == n) break;
        if (row_weight == weight) rows.push_back(row);
    }
    return rows;
}

WeightRows Synapses::get_weights_axons_map(unsigned long first, unsigned long end) const {
    WeightRows result;
    for (const auto& [row, weight] : cells_in_(first, end)) result[weight].push_back(row);
    return result;
}

unsigned Synapses::count_rows_from(short weight, unsigned long row) const {
    // A linear scan that compares rows, not keys, so it also holds under an order.
    return static_cast<unsigned>(
        std::count_if(cells_.begin(), cells_.end(), [this, weight, row](const Cell& cell) {
            return cell.second == weight && row_of_(cell.first) >= row;
        }));
}

std::optional<WeightRows> Synapses::get_max_weight_pair(const WeightRows& fixed,
                                                        unsigned long from_row, unsigned n) const {
    // Greedy rounds: each round takes the weight, not yet in the result, with the most rows at or
    // after from_row, and takes up to the remaining rows of it. Fixed weights only limit the
    // candidates once three weights are kept; they are not copied into the result. With n 5, fixed
    // {2}, w2 3 rows and w7 4 rows, the first round takes 4 rows of w7, and the second round takes
    // 1 row of w2.
    if (n == 0) return std::nullopt;
    std::unordered_set<int> kept;
    for (const auto& entry : fixed) kept.insert(entry.first);
    WeightRows result;
    unsigned remaining = n;
    while (remaining > 0) {
        std::optional<std::pair<int, unsigned>> winner;
        auto consider = [&](int weight) {
            if (result.count(weight) != 0) return false;
            const unsigned count = count_rows_from(static_cast<short>(weight), from_row);
            if (count > 0 && (!winner || count > winner->second)) winner = {weight, count};
            // The scan stops at the first weight that alone covers what remains, so the winner is
            // the largest seen up to that point. On equal counts the earlier weight wins.
            return count >= remaining;
        };
        if (kept.size() == 3) {
            for (int weight : kept) {
                if (consider(weight)) break;
            }
        } else {
            for (const auto& entry : weight_rows_counted_()) {
                if (consider(entry.first)) break;
            }
        }
        // No candidate has rows left: the result stays short of n.
        if (!winner) break;
        const auto [weight, count] = *winner;
        const unsigned taken = std::min(remaining, count);
        result[weight] =
            get_rows_by_weight_capacity_pair(static_cast<short>(weight), taken, from_row);
        remaining -= taken;
        kept.insert(weight);
    }
    if (result.empty()) return std::nullopt;
    return result;
}

unsigned Synapses::count_max_weight_rows(
    const std::vector<std::pair<short, unsigned>>& fixed_counts, unsigned n) const {
    // The greedy choice takes every kept weight and the largest groups of the others until three
    // weights are kept; ties between groups do not change the number of rows.
    uint64_t rows = 0;
    const auto& weight_rows = weight_rows_counted_();
    // Every fixed weight must have counted rows, otherwise at throws std::out_of_range. Rows
    // already fixed are subtracted from the total.
    for (const auto& [weight, fixed] : fixed_counts) rows += weight_rows.at(weight) - fixed;
    std::array<unsigned, 3> largest{};
    // The free slots are those left after the fixed weights, none when three or more are fixed.
    const size_t slots = fixed_counts.size() < 3 ? 3 - fixed_counts.size() : 0;
    for (const auto& weight_entry : weight_rows) {
        const auto weight = weight_entry.first;
        const bool kept =
            std::any_of(fixed_counts.begin(), fixed_counts.end(),
                        [weight](const auto& entry) { return entry.first == weight; });
        if (kept || slots == 0) continue;
        auto count = weight_entry.second;
        for (size_t i = 0; i < slots; ++i) {
            // Keeps the top slots in descending order by bubbling: with two slots holding {7, 5},
            // a count of 6 swaps past 5, giving {7, 6}, and 5 is dropped.
            if (count > largest[i]) std::swap(count, largest[i]);
        }
    }
    for (size_t i = 0; i < slots; ++i) rows += largest[i];
    // The sum is kept in 64 bits so that adding counts cannot overflow before the clamp to n.
    return static_cast<unsigned>(std::min<uint64_t>(rows, n));
}

unsigned Synapses::get_weight_capacity(short weight) const {
    // at throws std::out_of_range for a weight with no rows.
    return weight_rows_counted_().at(weight);
}

std::vector<unsigned long> Synapses::get_axons_for_weight_above_row(short weight,
                                                                    unsigned long row) const {
    // Asking for the weight's full count means the limit never stops the scan, so every row of the
    // weight from row on is returned.
    return get_rows_by_weight_capacity_pair(weight, get_weight_capacity(weight), row);
}

void Synapses::check_invariant() const {
    // Tests run this after every crossbar operation: a column has few weights, so they are
    // counted in a short list rather than a map.
    std::vector<std::pair<short, unsigned>> counted;
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (i > 0 && cells_[i - 1].first >= cells_[i].first) {
            throw std::logic_error("Cells of a column are not in strict row key order");
        }
        const short weight = cells_[i].second;
        const auto entry = std::find_if(counted.begin(), counted.end(),
                                        [weight](const auto& e) { return e.first == weight; });
        if (entry == counted.end()) {
            counted.emplace_back(weight, 1);
        } else {
            ++entry->second;
        }
    }
    const auto& weight_rows = weight_rows_counted_();
    for (const auto& [weight, count] : weight_rows) {
        const auto entry = std::find_if(counted.begin(), counted.end(),
                                        [w = weight](const auto& e) { return e.first == w; });
        if (entry == counted.end()) {
            throw std::logic_error("weight in weight_map with axon, but not in axon_map");
        }
        if (entry->second != count) {
            throw std::logic_error("Different number of axons in weight_map and occupied axons");
        }
    }
    // The loop above only finds counted weights missing from the cells; this catches cell weights
    // missing from the counts.
    if (counted.size() != weight_rows.size()) {
        throw std::logic_error("Different number of axons in weight_map and occupied axons");
    }
}

void Synapses::print(std::ostream& os) const {
    for (const auto& [row, weight] : axon_map()) {
        os << "    Axon: " << row << ", Weight: " << weight << '\n';
    }
    // The invariant is checked after printing, so the rows are shown even when the check then
    // throws.
    check_invariant();
}

}  // namespace snn
