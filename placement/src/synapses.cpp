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

// The first cell whose row is not below `row`. Filling appends rows in increasing order and many
// queries ask about rows beyond either end, so both ends are checked before searching. The search
// halves without branching on the comparison, whose outcome is unpredictable: row moves run it
// for every column that they touch.
size_t lower_bound_index(const std::vector<Synapses::Cell>& cells, unsigned long row) {
    if (cells.empty() || cells.back().first < row) return cells.size();
    if (cells.front().first >= row) return 0;
    const Synapses::Cell* first = cells.data();
    size_t length = cells.size();
    while (length > 1) {
        const size_t half = length / 2;
        first += static_cast<size_t>(first[half - 1].first < row) * half;
        length -= half;
    }
    return static_cast<size_t>(first - cells.data()) + (first->first < row ? 1 : 0);
}

}  // namespace

std::vector<Synapses::Cell>::const_iterator Synapses::lower_bound_(unsigned long row) const {
    return cells_.begin() + static_cast<std::ptrdiff_t>(lower_bound_index(cells_, row));
}

std::vector<Synapses::Cell>::iterator Synapses::lower_bound_(unsigned long row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(lower_bound_index(cells_, row));
}

std::vector<Synapses::Cell>::const_iterator Synapses::find_(unsigned long row) const {
    const auto it = lower_bound_(row);
    return it != cells_.end() && it->first == row ? it : cells_.end();
}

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
    if (--it->second == 0) weight_rows_.erase(it);
}

void Synapses::add_weigh(unsigned long row, short weight) {
    if (row > max_row) {
        throw std::length_error(fmt::format("Crossbar row {} out of range 0..{}", row, max_row));
    }
    if (cells_.empty() || cells_.back().first < row) {
        cells_.emplace_back(row, weight);
        return;
    }
    count_pending_();
    auto it = lower_bound_(row);
    if (it != cells_.end() && it->first == row) {
        remove_row_of_weight_(it->second);
        it->second = weight;
    } else {
        cells_.insert(it, Cell{row, weight});
    }
    add_row_of_weight_(weight);
    counted_cells_ = cells_.size();
}

void Synapses::delete_weight_(unsigned long row) {
    count_pending_();
    const auto it = lower_bound_(row);
    remove_row_of_weight_(it->second);
    cells_.erase(it);
    counted_cells_ = cells_.size();
}

void Synapses::range_weights_move(std::unique_ptr<Neuron>& dst, unsigned long from_row) {
    count_pending_();
    const auto first = lower_bound_(from_row);
    for (auto it = first; it != cells_.end(); ++it) {
        dst->synapses.add_weigh(it->first, it->second);
        remove_row_of_weight_(it->second);
    }
    cells_.erase(first, cells_.end());
    counted_cells_ = cells_.size();
}

// This runs for every column of both rows of every row swap: the number of rows of each weight
// does not change, only the cells do.
void Synapses::swap_weights(unsigned long a, unsigned long b) {
    if (a == b) return;
    count_pending_();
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
    if (moved.first > cell->first) {
        std::move(cell + 1, gap, cell);
        *(gap - 1) = moved;
    } else {
        std::move_backward(gap, cell, cell + 1);
        *gap = moved;
    }
}

void Synapses::move_weights(unsigned long from, unsigned long to) {
    const short weight = *weight_at(from);
    delete_weight_(from);
    add_weigh(to, weight);
}

void Synapses::move_rows(unsigned long first, unsigned long end,
                         const std::vector<unsigned long>& destination) {
    // The cells that stay keep their order; the moved ones are sorted apart and merged back.
    // Every cell is written to both places and only the right one advances, because whether a
    // cell moves is unpredictable.
    count_pending_();
    thread_local std::vector<Cell> moved;
    if (moved.size() < cells_.size()) moved.resize(cells_.size());
    const auto moved_begin = moved.begin();
    auto moved_end = moved_begin;
    const auto range_first = lower_bound_(first);
    auto kept_end = range_first;
    auto range_end = range_first;
    for (; range_end != cells_.end() && range_end->first < end; ++range_end) {
        const Cell cell = *range_end;
        const unsigned long to = destination[cell.first];
        const bool moves = to != cell.first;
        *kept_end = cell;
        kept_end += !moves;
        *moved_end = Cell{static_cast<uint32_t>(to), cell.second};
        moved_end += moves;
    }
    if (moved_end == moved_begin) return;
    std::sort(moved_begin, moved_end,
              [](const Cell& a, const Cell& b) { return a.first < b.first; });
    auto kept = kept_end;
    auto out = range_end;
    for (auto next = moved_end; next != moved_begin;) {
        if (kept != range_first && (kept - 1)->first > (next - 1)->first) {
            *--out = *--kept;
        } else {
            *--out = *--next;
        }
    }
}

bool Synapses::has_weights(unsigned long first, unsigned long end) const {
    // The column search asks this of many columns at every step; most answers need no search.
    if (cells_.empty() || first >= end || cells_.back().first < first) return false;
    if (cells_.front().first >= first) return cells_.front().first < end;
    const auto it = lower_bound_(first);
    return it != cells_.end() && it->first < end;
}

std::optional<short> Synapses::weight_at(unsigned long row) const {
    const auto it = find_(row);
    if (it == cells_.end()) return std::nullopt;
    return it->second;
}

std::span<const Synapses::Cell> Synapses::cells_from(unsigned long row) const {
    return {lower_bound_(row), cells_.end()};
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
    for (auto weight = weights.rbegin(); weight != weights.rend(); ++weight) rows[*weight];
    for (const auto& [row, weight] : cells_) {
        auto& rows_of_weight = rows[weight];
        rows_of_weight.insert(rows_of_weight.end(), row);
    }
    return rows;
}

std::set<unsigned long> Synapses::occupied_axons() const {
    std::set<unsigned long> rows;
    for (const auto& cell : cells_) rows.insert(rows.end(), cell.first);
    return rows;
}

std::vector<std::pair<int, unsigned>> Synapses::get_weights_capacity_vector() const {
    const auto& weight_rows = weight_rows_counted_();
    std::vector<std::pair<int, unsigned>> counts(weight_rows.begin(), weight_rows.end());
    // Equal counts in weight order, so that a neuron splits the same way on every run.
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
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
    if (weight_rows_counted_().count(weight) == 0) return rows;
    rows.reserve(n);
    for (auto it = lower_bound_(from_row); it != cells_.end() && rows.size() < n; ++it) {
        if (it->second == weight) rows.push_back(it->first);
    }
    return rows;
}

WeightRows Synapses::get_weights_axons_map(unsigned long first, unsigned long end) const {
    WeightRows result;
    for (auto it = lower_bound_(first); it != cells_.end() && it->first < end; ++it) {
        result[it->second].push_back(it->first);
    }
    return result;
}

unsigned Synapses::count_rows_from(short weight, unsigned long row) const {
    return static_cast<unsigned>(
        std::count_if(lower_bound_(row), cells_.end(),
                      [weight](const Cell& cell) { return cell.second == weight; }));
}

std::optional<WeightRows> Synapses::get_max_weight_pair(const WeightRows& fixed,
                                                        unsigned long from_row, unsigned n) const {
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
    for (const auto& [weight, fixed] : fixed_counts) rows += weight_rows.at(weight) - fixed;
    std::array<unsigned, 3> largest{};
    const size_t slots = fixed_counts.size() < 3 ? 3 - fixed_counts.size() : 0;
    for (const auto& [weight, weight_count] : weight_rows) {
        const bool kept =
            std::any_of(fixed_counts.begin(), fixed_counts.end(),
                        [weight](const auto& entry) { return entry.first == weight; });
        if (kept || slots == 0) continue;
        auto count = weight_count;
        for (size_t i = 0; i < slots; ++i) {
            if (count > largest[i]) std::swap(count, largest[i]);
        }
    }
    for (size_t i = 0; i < slots; ++i) rows += largest[i];
    return static_cast<unsigned>(std::min<uint64_t>(rows, n));
}

unsigned Synapses::get_weight_capacity(short weight) const {
    return weight_rows_counted_().at(weight);
}

std::vector<unsigned long> Synapses::get_axons_for_weight_above_row(short weight,
                                                                    unsigned long row) const {
    return get_rows_by_weight_capacity_pair(weight, get_weight_capacity(weight), row);
}

void Synapses::check_invariant() const {
    // Tests run this after every crossbar operation: a column has few weights, so they are
    // counted in a short list rather than a map.
    std::vector<std::pair<short, unsigned>> counted;
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (i > 0 && cells_[i - 1].first >= cells_[i].first) {
            throw std::logic_error("Cells of a column are not in strict row order");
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
    if (counted.size() != weight_rows.size()) {
        throw std::logic_error("Different number of axons in weight_map and occupied axons");
    }
}

void Synapses::print(std::ostream& os) const {
    for (const auto& [row, weight] : cells_) {
        os << "    Axon: " << row << ", Weight: " << weight << '\n';
    }
    check_invariant();
}

}  // namespace snn
