#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace snn {

struct Neuron;

// Rows of a column by weight, as the column search hands them around.
using WeightRows = std::unordered_map<int, std::vector<unsigned long>>;

// The weights of one crossbar column. Three containers describe the same cells: the weight of
// each row, the rows of each weight, and the ordered set of rows that hold a weight.
class Synapses {
public:
    // Puts `weight` on `row`; a weight already on the row is replaced.
    void add_weigh(unsigned long row, short weight);
    void delete_weight_(unsigned long row);
    void range_weights_move(std::unique_ptr<Neuron>& dst, unsigned long from_row);
    void swap_weights(unsigned long a, unsigned long b);
    void move_weights(unsigned long from, unsigned long to);

    bool has_weight(unsigned long row) const { return axon_map_.count(row) != 0; }
    bool is_axon_occupied(unsigned long row) const { return occupied_axons_.count(row) != 0; }
    bool has_weights(unsigned long first, unsigned long end) const;
    std::optional<short> weight_at(unsigned long row) const;
    bool empty() const { return occupied_axons_.empty(); }

    // (weight, rows holding it) for every weight, most rows first.
    std::vector<std::pair<int, unsigned>> get_weights_capacity_vector() const;
    std::vector<unsigned long> get_rows_by_weight_capacity_pair(short weight, unsigned n) const;
    std::vector<unsigned long> get_rows_by_weight_capacity_pair(short weight, unsigned n,
                                                                unsigned long from_row) const;
    WeightRows get_weights_axons_map(unsigned long first, unsigned long end) const;
    // Up to `n` rows at or after `from_row`, of the weights that the column can still keep next
    // to `fixed` (three at most together), taking the weight with the most such rows first.
    std::optional<WeightRows> get_max_weight_pair(const WeightRows& fixed, unsigned long from_row,
                                                  unsigned n) const;
    // The number of rows get_max_weight_pair(fixed, u, n) takes, from the weight counts of
    // `fixed` alone: every row of the column before the fixed rows must be gone, so that the rows
    // at or after u are all rows but the fixed ones.
    unsigned count_max_weight_rows(const std::vector<std::pair<short, unsigned>>& fixed_counts,
                                   unsigned n) const;
    unsigned get_weight_capacity(short weight) const;
    std::vector<unsigned long> get_axons_for_weight_above_row(short weight,
                                                              unsigned long row) const;
    // Rows at or after `row` that hold `weight`.
    unsigned count_rows_from(short weight, unsigned long row) const;

    const std::unordered_map<unsigned long, short>& axon_map() const { return axon_map_; }
    const std::unordered_map<short, std::set<unsigned long>>& weight_map() const {
        return weight_map_;
    }
    const std::set<unsigned long>& occupied_axons() const { return occupied_axons_; }

    // Writes every cell and throws std::logic_error when the three containers disagree.
    void print(std::ostream& os) const;
    // Throws std::logic_error when the three containers disagree.
    void check_invariant() const;

private:
    std::unordered_map<unsigned long, short> axon_map_;
    std::unordered_map<short, std::set<unsigned long>> weight_map_;
    std::set<unsigned long> occupied_axons_;
};

}  // namespace snn
