#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <unordered_set>

#include <snn/cross_bar.h>
#include <snn/synapses.h>

namespace snn {

void Synapses::add_weigh(unsigned long row, short weight) {
    if (has_weight(row)) delete_weight_(row);
    axon_map_[row] = weight;
    weight_map_[weight].insert(row);
    occupied_axons_.insert(row);
}

void Synapses::delete_weight_(unsigned long row) {
    const auto cell = axon_map_.find(row);
    const auto rows = weight_map_.find(cell->second);
    rows->second.erase(row);
    if (rows->second.empty()) weight_map_.erase(rows);
    axon_map_.erase(cell);
    occupied_axons_.erase(row);
}

void Synapses::range_weights_move(std::unique_ptr<Neuron>& dst, unsigned long from_row) {
    for (auto it = occupied_axons_.lower_bound(from_row); it != occupied_axons_.end();) {
        const unsigned long row = *it++;
        dst->synapses.add_weigh(row, axon_map_.at(row));
        delete_weight_(row);
    }
}

namespace {

// Renumbers one element of an ordered set without allocating.
void renumber(std::set<unsigned long>& rows, unsigned long from, unsigned long to) {
    auto node = rows.extract(from);
    node.value() = to;
    rows.insert(std::move(node));
}

}  // namespace

// Rows are renumbered in place (no allocation): this runs for every column of both rows of
// every row swap.
void Synapses::swap_weights(unsigned long a, unsigned long b) {
    if (a == b) return;
    auto cell_a = axon_map_.find(a);
    auto cell_b = axon_map_.find(b);
    if (cell_a == axon_map_.end() && cell_b == axon_map_.end()) return;
    if (cell_a != axon_map_.end() && cell_b != axon_map_.end()) {
        const short weight_a = cell_a->second;
        const short weight_b = cell_b->second;
        if (weight_a == weight_b) return;
        std::swap(cell_a->second, cell_b->second);
        auto& rows_a = weight_map_.at(weight_a);
        auto& rows_b = weight_map_.at(weight_b);
        renumber(rows_a, a, b);
        renumber(rows_b, b, a);
        return;
    }
    const unsigned long from = cell_a != axon_map_.end() ? a : b;
    const unsigned long to = from == a ? b : a;
    auto cell = axon_map_.extract(from);
    const short weight = cell.mapped();
    cell.key() = to;
    axon_map_.insert(std::move(cell));
    renumber(occupied_axons_, from, to);
    renumber(weight_map_.at(weight), from, to);
}

void Synapses::move_weights(unsigned long from, unsigned long to) {
    const short weight = axon_map_.at(from);
    axon_map_.erase(from);
    occupied_axons_.erase(from);
    weight_map_[weight].erase(from);
    axon_map_[to] = weight;
    occupied_axons_.insert(to);
    weight_map_[weight].insert(to);
}

bool Synapses::has_weights(unsigned long first, unsigned long end) const {
    const auto it = occupied_axons_.lower_bound(first);
    return it != occupied_axons_.end() && *it < end;
}

std::optional<short> Synapses::weight_at(unsigned long row) const {
    const auto it = axon_map_.find(row);
    if (it == axon_map_.end()) return std::nullopt;
    return it->second;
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
    for (auto it = occupied_axons_.lower_bound(first); it != occupied_axons_.end() && *it < end;
         ++it) {
        result[axon_map_.at(*it)].push_back(*it);
    }
    return result;
}

unsigned Synapses::count_rows_from(short weight, unsigned long row) const {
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
    const auto& rows = weight_map_.at(weight);
    return {rows.lower_bound(row), rows.end()};
}

void Synapses::check_invariant() const {
    size_t weighted_rows = 0;
    for (unsigned long row : occupied_axons_) {
        if (axon_map_.count(row) == 0) {
            throw std::logic_error("Axon occupied but no weight in axon_map_");
        }
    }
    for (const auto& [row, weight] : axon_map_) {
        if (occupied_axons_.count(row) == 0) {
            throw std::logic_error("Axon in axon_map, but not in occupaed");
        }
    }
    for (const auto& [weight, rows] : weight_map_) {
        if (rows.empty()) throw std::logic_error("Empty row set of a weight in weight_map");
        for (unsigned long row : rows) {
            const auto cell = axon_map_.find(row);
            if (cell == axon_map_.end()) {
                throw std::logic_error("Axon in weight map, but not in axon_map");
            }
            if (cell->second != weight) {
                throw std::logic_error("weight in weight_map with axon, but not in axon_map");
            }
        }
        weighted_rows += rows.size();
    }
    if (weighted_rows != occupied_axons_.size()) {
        throw std::logic_error("Different number of axons in weight_map and occupied axons");
    }
}

void Synapses::print(std::ostream& os) const {
    for (unsigned long row : occupied_axons_) {
        const auto cell = axon_map_.find(row);
        if (cell != axon_map_.end())
            os << "    Axon: " << row << ", Weight: " << cell->second << '\n';
    }
    check_invariant();
}

}  // namespace snn
