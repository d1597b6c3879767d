#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include <snn/column_marks.h>
#include <snn/synapses.h>

namespace snn {

// One crossbar column: a hidden neuron, or one part of a split neuron.
struct Neuron {
    Synapses synapses;
    uint64_t position = 0;
    std::optional<uint64_t> parent_vertex;
    // Next part of the same split neuron; points at the object so that it survives swaps.
    Neuron* ns_target = nullptr;
    // Rows of each weight inside the crossbar's fixed rows, kept up to date by the crossbar so
    // that the column search does not recount them for every column at every step.
    std::vector<std::pair<short, unsigned>> fixed_weight_counts;
};

struct GraphSource {
    uint64_t vertex = 0;
    uint8_t dt = 0;
};

// One crossbar row: an axon fed by a graph source or by a resend from another row.
struct AxonTarget {
    uint64_t position = 0;
    std::optional<GraphSource> graph_source;
    uint8_t pos_spike_visit = 0;
    AxonTarget* resend_target = nullptr;
    uint8_t resend_dt = 0;
};

void init_empty_col(Neuron& neuron, uint64_t index);
void init_empty_row(AxonTarget& axon, uint64_t index);

// The sparse axon-by-neuron matrix of one placement pass, cut into blocks of 512 rows by 512
// columns, one block a core. Block 0 is shorter when the crossbar continues inside the last core
// of the previous one. Rows and columns keep keys for life: the columns store their cells by row
// key, and the row index lists, per row key, the keys of the columns holding a weight there, so
// that a row or column swap changes an order table alone and row operations touch only the
// columns of their rows. The index is built once filling is over, so filling pays nothing for it.
class CrossBar {
public:
    CrossBar(unsigned short start_row, unsigned short start_col);

    void set_logger(std::shared_ptr<spdlog::logger> logger) { logger_ = std::move(logger); }
    // Tests switch this on to verify every container after each operation that changes cells.
    void set_self_check(bool enabled) { self_check_enabled_ = enabled; }

    void resize_crossbar();

    unsigned long place_vertex(unsigned long vertex);
    void place_graph_source(unsigned long vertex, unsigned char dt);
    void place_axon_resend(unsigned char dt);
    // Adds `weight` to the cell of column `col` on the newest row; parallel synapses sum, and a
    // sum of 0 leaves the cell empty.
    void place_spike(unsigned long col, short weight);
    void place_ns(unsigned long col, unsigned long target_col);
    void make_unempty(unsigned long col);

    std::pair<unsigned long, unsigned long> get_block_col_range(unsigned long k) const;
    std::pair<unsigned long, unsigned long> get_block_row_range(unsigned long k) const;
    unsigned short col_to_pos(unsigned long col) const;
    unsigned short row_to_pos(unsigned long row) const;
    unsigned long pos_to_col(unsigned short pos, unsigned long k) const;
    unsigned long get_col_core(unsigned long col) const;
    unsigned long get_row_core(unsigned long row) const;
    std::optional<unsigned long> get_next_daisy_col(unsigned long col) const;
    std::optional<unsigned long> get_first_col_with_weight_on_row(unsigned long row,
                                                                  unsigned long from_col) const;
    // The first column c >= from_col holding a weight on a fixed row.
    std::optional<unsigned long> get_first_col_with_weight_on_fixed_rows(
        unsigned long from_col) const;

    void swap_rows(unsigned long a, unsigned long b);
    // Swaps the rows of each pair in order, with the effect of one swap_rows call per pair, but
    // each row moves once, however many of the swaps name it.
    void swap_rows_in_order(const std::vector<std::pair<unsigned long, unsigned long>>& swaps);
    void swap_with_free_row(unsigned long row);
    void swap_cols(unsigned long a, unsigned long b);
    unsigned long cut_col(unsigned long col, unsigned long from_row);
    void cut_row(unsigned long row, unsigned long from_col);
    void delete_col_resend_chain(unsigned long col, const std::vector<unsigned long>& cols);
    // Declares rows [first, end) fixed. Growing the end counts the cells of the added rows;
    // any other change starts the count over.
    void set_fixed_rows(unsigned long first, unsigned long end);
    bool self_check_enabled() const { return self_check_enabled_; }
    void add_block();

    void print(std::ostream& os) const;
    void print_as_table(std::ostream& os) const;
    // Throws std::logic_error unless counts, positions, the columns' weights and the row index
    // all agree.
    void check_consistency() const;

    const Neuron& neuron(unsigned long col) const { return *neurons_[col]; }
    const AxonTarget& axon(unsigned long row) const { return *axons_[row]; }
    const Synapses& synapses(unsigned long col) const { return neurons_[col]->synapses; }
    uint64_t cols() const { return cols_; }
    uint64_t rows() const { return rows_; }
    uint64_t blocks() const { return blocks_; }
    uint16_t block_size() const { return block_size_; }
    const std::set<uint64_t>& free_cols() const { return free_cols_; }
    uint64_t free_rows_begin_id() const { return free_rows_begin_id_; }
    void set_free_rows_begin_id(uint64_t row) { free_rows_begin_id_ = row; }
    uint64_t free_cols_border() const { return free_cols_border_; }
    uint16_t start_row() const { return start_row_; }
    uint16_t start_col() const { return start_col_; }
    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }

private:
    AxonTarget& create_row_();
    Neuron& create_col_();
    void add_block_();
    void check_if_enabled_();
    // Checks that a and b may be swapped and takes the first free row when it is one of them.
    void take_rows_for_swap_(unsigned long a, unsigned long b);
    // Moves row `from` to position `to` for every (to, from) pair; the pairs form a permutation
    // of the rows they name.
    void move_rows_(const std::vector<std::pair<unsigned long, unsigned long>>& moves);
    void ensure_row_index_() const;
    // The keys of the columns holding a weight on the row at `row`.
    std::vector<uint32_t>& cols_on_row_(unsigned long row) const {
        return row_cols_[row_order_->key_at(row)];
    }
    Neuron& neuron_of_key_(uint32_t col_key) const {
        return *neurons_[col_order_.position_of(col_key)];
    }
    bool is_fixed_row_(unsigned long row) const { return row >= fixed_first_ && row < fixed_end_; }
    void count_fixed_(Neuron& neuron, short weight, int delta);
    // Counts the cells of the given columns that are about to move from row `from` to row `to`,
    // exactly one of the two rows being fixed.
    void count_row_move_(unsigned long from, unsigned long to,
                         const std::vector<uint32_t>& col_keys);
    template <typename... Args>
    void debug_(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->debug(format, std::forward<Args>(args)...);
    }

    std::vector<std::unique_ptr<Neuron>> neurons_;
    std::vector<std::unique_ptr<AxonTarget>> axons_;
    uint64_t cols_ = 0;
    uint64_t rows_ = 0;
    uint64_t blocks_ = 0;
    uint16_t block_size_ = 512;
    std::set<uint64_t> free_cols_;
    uint64_t free_rows_begin_id_ = 0;
    uint64_t free_cols_border_ = 0;
    uint16_t start_row_ = 0;
    uint16_t start_col_ = 0;
    std::shared_ptr<spdlog::logger> logger_;
    // On the heap, so that the columns' pointers to it survive a move of the crossbar.
    std::unique_ptr<KeyOrder> row_order_ = std::make_unique<KeyOrder>();
    // Column swaps change this order alone: the row index names columns by key.
    KeyOrder col_order_;
    // The keys of the columns holding a weight on each row, in no order, by row key.
    mutable std::vector<std::vector<uint32_t>> row_cols_;
    mutable bool row_index_built_ = false;
    unsigned long fixed_first_ = 0;
    unsigned long fixed_end_ = 0;
    std::vector<Neuron*> counted_neurons_;
    // The columns that hold a weight on a fixed row, so that the search for such a column beyond
    // a block reads bits instead of the column lists of every fixed row.
    ColumnMarks fixed_cols_;
    bool self_check_enabled_ = false;
};

}  // namespace snn
