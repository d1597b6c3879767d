#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <unordered_set>

#include <snn/cross_bar.h>
#include <snn/synapses.h>

namespace snn {

std::vector<Synapses::Cell>::const_iterator Synapses::lower_bound_(unsigned long row) const {
    return std::lower_bound(
        cells_.begin(), cells_.end(), row,
        [](const Cell& cell, unsigned long value) { return cell.first < value; });
}

std::vector<Synapses::Cell>::iterator Synapses::lower_bound_(unsigned long row) {
    return std::lower_bound(
        cells_.begin(), cells_.end(), row,
        [](const Cell& cell, unsigned long value) { return cell.first < value; });
}

std::vector<Synapses::Cell>::const_iterator Synapses::find_(unsigned long row) const {
    const auto it = lower_bound_(row);
    return it != cells_.end() && it->first == row ? it : cells_.end();
}

void Synapses::refresh_weight_rows_() const {
    if (!weight_rows_stale_) return;
    weight_rows_stale_ = false;
    auto holds = [](short weight) {
        return [weight](const Cell& cell) { return cell.second == weight; };
    };
    for (auto& [weight, rows] : weight_map_) {
        // Reuses the nodes of the set, so that renumbering allocates nothing.
        std::set<unsigned long> renumbered;
        auto cell = cells_.begin();
        while (!rows.empty()) {
            auto node = rows.extract(rows.begin());
            cell = std::find_if(cell, cells_.end(), holds(weight));
            if (cell == cells_.end()) {
                throw std::logic_error("Axon in weight map, but not in axon_map");
            }
            node.value() = cell->first;
            ++cell;
            renumbered.insert(renumbered.end(), std::move(node));
        }
        if (std::find_if(cell, cells_.end(), holds(weight)) != cells_.end()) {
            throw std::logic_error("Different number of axons in weight_map and occupied axons");
        }
        rows.swap(renumbered);
    }
}

const std::unordered_map<short, std::set<unsigned long>>& Synapses::weight_map() const {
    refresh_weight_rows_();
    return weight_map_;
}

void Synapses::erase_from_weight_map_(unsigned long row, short weight) {
    const auto rows = weight_map_.find(weight);
    rows->second.erase(row);
    if (rows->second.empty()) weight_map_.erase(rows);
}

void Synapses::add_weigh(unsigned long row, short weight) {
    refresh_weight_rows_();
    auto it = lower_bound_(row);
    if (it != cells_.end() && it->first == row) {
        erase_from_weight_map_(row, it->second);
        it->second = weight;
    } else {
        cells_.insert(it, Cell{row, weight});
    }
    weight_map_[weight].insert(row);
}

void Synapses::delete_weight_(unsigned long row) {
    refresh_weight_rows_();
    const auto it = lower_bound_(row);
    erase_from_weight_map_(row, it->second);
    cells_.erase(it);
}

void Synapses::range_weights_move(std::unique_ptr<Neuron>& dst, unsigned long from_row) {
    refresh_weight_rows_();
    const auto first = lower_bound_(from_row);
    for (auto it = first; it != cells_.end(); ++it) {
        dst->synapses.add_weigh(it->first, it->second);
        erase_from_weight_map_(it->first, it->second);
    }
    cells_.erase(first, cells_.end());
}

// This runs for every column of both rows of every row swap: it touches the cells only and
// leaves the rows of each weight to be renumbered when next read.
void Synapses::swap_weights(unsigned long a, unsigned long b) {
    if (a == b) return;
    auto cell_a = lower_bound_(a);
    auto cell_b = lower_bound_(b);
    const bool has_a = cell_a != cells_.end() && cell_a->first == a;
    const bool has_b = cell_b != cells_.end() && cell_b->first == b;
    if (!has_a && !has_b) return;
    if (has_a && has_b) {
        const short weight_a = cell_a->second;
        const short weight_b = cell_b->second;
        if (weight_a == weight_b) return;
        std::swap(cell_a->second, cell_b->second);
        weight_rows_stale_ = true;
        return;
    }
    // One cell moves to the other row: shift the cells between so that the vector stays sorted.
    const auto cell = has_a ? cell_a : cell_b;
    const auto gap = has_a ? cell_b : cell_a;
    const unsigned long from = cell->first;
    const unsigned long to = has_a ? b : a;
    const short weight = cell->second;
    if (to > from) {
        std::rotate(cell, cell + 1, gap);
        *(gap - 1) = Cell{to, weight};
    } else {
        std::rotate(gap, cell, cell + 1);
        *gap = Cell{to, weight};
    }
    weight_rows_stale_ = true;
}

void Synapses::move_weights(unsigned long from, unsigned long to) {
    refresh_weight_rows_();
    const auto cell = lower_bound_(from);
    const short weight = cell->second;
    cells_.erase(cell);
    weight_map_[weight].erase(from);
    auto it = lower_bound_(to);
    if (it != cells_.end() && it->first == to) {
        it->second = weight;
    } else {
        cells_.insert(it, Cell{to, weight});
    }
    weight_map_[weight].insert(to);
}

bool Synapses::has_weights(unsigned long first, unsigned long end) const {
    // The column search asks this of every column at every step; most answers need no search.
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

std::set<unsigned long> Synapses::occupied_axons() const {
    std::set<unsigned long> rows;
    for (const auto& cell : cells_) rows.insert(rows.end(), cell.first);
    return rows;
}

std::vector<std::pair<int, unsigned>> Synapses::get_weights_capacity_vector() const {
    std::vector<std::pair<int, unsigned>> counts;
    counts.reserve(weight_map_.size());
    for (const auto& [weight, rows] : weight_map_) {
        counts.emplace_back(weight, static_cast<unsigned>(rows.size()));
    }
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
    refresh_weight_rows_();
    std::vector<unsigned long> rows;
    const auto it = weight_map_.find(weight);
    if (it == weight_map_.end()) return rows;
    rows.reserve(n);
    for (auto row = it->second.lower_bound(from_row); row != it->second.end() && rows.size() < n;
         ++row) {
        rows.push_back(*row);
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
    refresh_weight_rows_();
    const auto it = weight_map_.find(weight);
    if (it == weight_map_.end()) return 0;
    return static_cast<unsigned>(std::distance(it->second.lower_bound(row), it->second.end()));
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
            for (const auto& entry : weight_map_) {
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
    for (const auto& [weight, fixed] : fixed_counts) rows += weight_map_.at(weight).size() - fixed;
    std::array<unsigned, 3> largest{};
    const size_t slots = fixed_counts.size() < 3 ? 3 - fixed_counts.size() : 0;
    for (const auto& [weight, weight_rows] : weight_map_) {
        const bool kept =
            std::any_of(fixed_counts.begin(), fixed_counts.end(),
                        [weight](const auto& entry) { return entry.first == weight; });
        if (kept || slots == 0) continue;
        auto count = static_cast<unsigned>(weight_rows.size());
        for (size_t i = 0; i < slots; ++i) {
            if (count > largest[i]) std::swap(count, largest[i]);
        }
    }
    for (size_t i = 0; i < slots; ++i) rows += largest[i];
    return static_cast<unsigned>(std::min<uint64_t>(rows, n));
}

unsigned Synapses::get_weight_capacity(short weight) const {
    return static_cast<unsigned>(weight_map_.at(weight).size());
}

std::vector<unsigned long> Synapses::get_axons_for_weight_above_row(short weight,
                                                                    unsigned long row) const {
    refresh_weight_rows_();
    const auto& rows = weight_map_.at(weight);
    return {rows.lower_bound(row), rows.end()};
}

void Synapses::check_invariant() const {
    refresh_weight_rows_();
    for (size_t i = 1; i < cells_.size(); ++i) {
        if (cells_[i - 1].first >= cells_[i].first) {
            throw std::logic_error("Cells of a column are not in strict row order");
        }
    }
    size_t weighted_rows = 0;
    for (const auto& [weight, rows] : weight_map_) {
        if (rows.empty()) throw std::logic_error("Empty row set of a weight in weight_map");
        for (unsigned long row : rows) {
            const auto cell = find_(row);
            if (cell == cells_.end()) {
                throw std::logic_error("Axon in weight map, but not in axon_map");
            }
            if (cell->second != weight) {
                throw std::logic_error("weight in weight_map with axon, but not in axon_map");
            }
        }
        weighted_rows += rows.size();
    }
    if (weighted_rows != cells_.size()) {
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
