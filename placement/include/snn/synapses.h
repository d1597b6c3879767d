#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <snn/key_order.h>

namespace snn {

struct Neuron;

// Rows of a column by weight, as the column search hands them around.
using WeightRows = std::unordered_map<int, std::vector<unsigned long>>;

// The weights of one crossbar column: (row, weight) cells and the number of rows of each weight.
// Range queries and filling run for every column at every step, so the cells sit in one vector
// sorted by row key (filling appends, rows arrive in increasing order) and the rows of a weight
// are found by a scan of the cells instead of being kept in a set node per cell.
//
// Every operation speaks of row positions. A column of a crossbar reads them through the
// crossbar's row order, so that row swaps leave its cells in place; a column on its own uses the
// position as the key.
class Synapses {
public:
    // A row index fits 32 bits (a crossbar refuses more rows), which halves the memory that
    // searches and shifts walk through.
    using Cell = std::pair<uint32_t, short>;
    static constexpr unsigned long max_row = UINT32_MAX;

    void set_row_order(const KeyOrder* order) { order_ = order; }

    // Puts `weight` on `row`; a weight already on the row is replaced.
    void add_weigh(unsigned long row, short weight);
    void delete_weight_(unsigned long row);
    void range_weights_move(std::unique_ptr<Neuron>& dst, unsigned long from_row);
    void swap_weights(unsigned long a, unsigned long b);
    void move_weights(unsigned long from, unsigned long to);

    bool has_weight(unsigned long row) const { return find_(row) != cells_.end(); }
    bool is_axon_occupied(unsigned long row) const { return has_weight(row); }
    bool has_weights(unsigned long first, unsigned long end) const;
    std::optional<short> weight_at(unsigned long row) const;
    bool empty() const { return cells_.empty(); }
    // The (row, weight) cells at or after `row`, in row order.
    std::vector<Cell> cells_from(unsigned long row) const { return cells_in_(row, max_row + 1); }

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

    // The (row, weight) cells in row order.
    std::vector<Cell> axon_map() const { return cells_from(0); }
    // The (row key, weight) cells in key order, for the crossbar's row index.
    const std::vector<Cell>& keyed_cells() const { return cells_; }
    // The rows of every weight, built on demand; the weights come in the order in which the
    // column's weight choice meets them.
    std::unordered_map<short, std::set<unsigned long>> weight_map() const;
    std::set<unsigned long> occupied_axons() const;
    size_t size() const { return cells_.size(); }

    // Writes every cell and throws std::logic_error when the two containers disagree.
    void print(std::ostream& os) const;
    // Throws std::logic_error when the two containers disagree.
    void check_invariant() const;

private:
    // The key of the row at `row`, or none for a row that the crossbar does not have.
    std::optional<uint32_t> key_of_(unsigned long row) const;
    // Throws std::out_of_range for a row that the crossbar does not have.
    uint32_t existing_key_of_(unsigned long row) const;
    unsigned long row_of_(uint32_t key) const { return order_ ? order_->position_of(key) : key; }
    std::vector<Cell>::const_iterator lower_bound_(uint32_t key) const;
    std::vector<Cell>::iterator lower_bound_(uint32_t key);
    // The cell of `row`, or cells_.end().
    std::vector<Cell>::const_iterator find_(unsigned long row) const;
    // The (row, weight) cells of rows [first, end), in row order.
    std::vector<Cell> cells_in_(unsigned long first, unsigned long end) const;
    // Counts the rows of the weights of the cells appended since the last count.
    void count_pending_() const;
    const std::unordered_map<short, unsigned>& weight_rows_counted_() const;
    void add_row_of_weight_(short weight);
    void remove_row_of_weight_(short weight);

    const KeyOrder* order_ = nullptr;
    std::vector<Cell> cells_;
    // A weight enters when it first appears in the column and leaves when its last row goes, so
    // that the iteration order, which decides ties in the weight choice and the order of a
    // core's synapse groups, depends only on the column's history.
    mutable std::unordered_map<short, unsigned> weight_rows_;
    // Filling appends cells to scattered columns: their weights are counted when the column is
    // next used, so that filling touches only the cells. weight_rows_ counts the first
    // counted_cells_ cells; the others were appended after them, in row order.
    mutable size_t counted_cells_ = 0;
};

}  // namespace snn
