#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include <snn/column_marks.h>
#include <snn/cross_bar.h>
#include <snn/knapsack.h>
#include <snn/placement_cancellation.h>

namespace snn {

// Rearranges a filled crossbar into diagonal blocks of 512 rows by 512 columns, one a core, in
// which every column keeps at most 512 rows of at most three distinct weights. It permutes rows
// and columns, splits neurons into parts chained by neuron-state resends, gives axons copies in
// later blocks and appends whole blocks.
class CrossBarPlacer {
public:
    static constexpr unsigned block_size = 512;
    using PositionSet = std::bitset<block_size>;
    using NeuronKnapsack = DynamicKnapsack<512, 3>;

    // The parts of one graph vertex's neuron: still to place, and where they were placed.
    struct NeuronHelper {
        NeuronHelper(unsigned short position, std::vector<std::pair<int, unsigned>>&& counts);
        uint64_t estimated_number_of_neurons() const;
        void add_neuron_to_resend_set(unsigned short position, unsigned long col);
        bool operator<(const NeuronHelper& other) const;

        std::vector<unsigned long> resend_cols_;
        NeuronKnapsack knapsack_;
        PositionSet free_positions_;
    };

    // State of the block being diagonalised.
    struct BlockHelper {
        void init_helper(unsigned short first_position, unsigned long block);
        void swapCols(unsigned long a, unsigned long b);
        // Adds `col` to resended_cols_ and resended_marks_.
        void add_resended_col(unsigned long col);

        uint64_t first_unfixed_row_ = 0;
        std::optional<uint64_t> found_col_;
        uint64_t cut_row_ = 0;
        std::vector<std::pair<int, std::vector<unsigned long>>> kept_weights_;
        std::unordered_set<unsigned long> resended_cols_;
        bool first_col_pending_ = false;
        uint64_t block_index_ = 0;
        PositionSet unfixed_positions_;
        // resended_cols_ as one bit per column: the outside search tests whole blocks of
        // columns at once, and remainders pile up at the front of the next block.
        ColumnMarks resended_marks_;
    };

    CrossBarPlacer(unsigned long cores_left, std::unique_ptr<CrossBar>&& cross_bar,
                   unsigned long placed_neurons, unsigned long total_neurons);

    void set_logger(std::shared_ptr<spdlog::logger> logger) { logger_ = std::move(logger); }
    // The diagonalisation reports its work to `cancellation` (none when empty), which may
    // abandon it.
    void set_cancellation(PlacementCancellation* cancellation) { cancellation_ = cancellation; }
    uint64_t diagonalize(int cross_bar_index, const std::filesystem::path& log_path);
    uint64_t get_next_crossbar_starting_positions();
    void prepare_cross_bar();

    std::unique_ptr<CrossBar> take_cross_bar() { return std::move(cross_bar_); }
    const CrossBar& cross_bar() const { return *cross_bar_; }
    bool failed() const { return failed_; }
    int end_correction() const { return end_correction_; }
    std::optional<std::pair<uint64_t, uint64_t>> unplaceable_vertex() const {
        return unplaceable_vertex_;
    }
    uint64_t placed_neurons() const { return placed_neurons_; }
    const std::unordered_map<uint64_t, NeuronHelper>& neuron_helpers() const {
        return neuron_helpers_;
    }

private:
    // Driver and fixing steps.
    void init_block_helper_(unsigned long block);
    std::optional<std::pair<uint64_t, uint64_t>> check_block_();
    std::optional<uint64_t> check_knap_overflow_(unsigned long col);
    std::optional<std::pair<uint64_t, uint64_t>> diagonalize_block_(unsigned long block);
    bool fix_found_col_();
    bool fix_first_col_(unsigned long col);
    std::optional<unsigned long> resend_col_remainder_(unsigned long col);
    void find_place_for_resend_col_(unsigned long col);
    void axon_resend_block_();
    void neuron_completed_();
    void log_cross_bar_status(const std::string& label);
    void log_resended_cols_() const;
    void compare_and_print_knapsacks(std::ostream& os);

    // Column search.
    NeuronHelper& get_neuron_helper_(unsigned long col, unsigned long vertex);
    bool compare_cols_(unsigned long a, unsigned long b);
    unsigned long find_first_col_();
    void find_col_to_place_();
    bool try_place_priority_col_(unsigned long col, const NeuronHelper& helper);
    bool is_in_block_placeble(unsigned long col, const NeuronHelper& helper);
    unsigned long find_place_outside_(unsigned long col, const PositionSet& positions);
    // Whether `candidate`, a column of a later block, may swap places with `col`.
    bool can_take_place_of_(unsigned long col, unsigned long candidate);
    unsigned long find_place_outside_for_block_rows_(unsigned long col,
                                                     const PositionSet& positions);
    // Compares the choice of the quick outside search with the full scan.
    void check_place_outside_(unsigned long col, const PositionSet& positions, unsigned long place);
    bool is_priority_(const NeuronHelper& helper) const {
        return helper.estimated_number_of_neurons() >= block_size;
    }
    // Keeps possibly_priority_vertices_ up to date after the vertex's helper has changed.
    void track_priority_(uint64_t vertex, const NeuronHelper& helper);
    void swap_with_outside_(unsigned long col, unsigned long outside);
    // Compares the count of free rows a column takes with the literal choice of its rows.
    void check_fast_count_(unsigned long col, unsigned total) const;

    template <typename... Args>
    void debug_(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->debug(format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info_(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->info(format, std::forward<Args>(args)...);
    }

    std::unique_ptr<CrossBar> cross_bar_;
    uint64_t cores_left_ = 0;
    std::unordered_map<uint64_t, NeuronHelper> neuron_helpers_;
    BlockHelper block_;
    std::shared_ptr<spdlog::logger> logger_;
    PlacementCancellation* cancellation_ = nullptr;
    std::filesystem::path log_path_;
    int cross_bar_index_ = 0;
    uint64_t placed_neurons_ = 0;
    uint64_t total_neurons_ = 0;
    bool failed_ = false;
    int end_correction_ = 0;
    std::optional<std::pair<uint64_t, uint64_t>> unplaceable_vertex_;
    // Vertices that are priority columns, or whose column, not looked at yet, holds enough rows
    // to become one. While there is none the outside search may skip columns without weights on
    // the block's rows.
    std::unordered_set<uint64_t> possibly_priority_vertices_;
};

// Logs "[===>   ] 25%": `width` marks of progress done of total, then the whole percent.
void log_progress_bar(const std::shared_ptr<spdlog::logger>& logger, unsigned long done,
                      unsigned long total, int width);

// Every element followed by one blank, in the container's order.
template <typename Container>
std::ostringstream logContainerContent(const Container& container) {
    std::ostringstream stream;
    for (const auto& element : container) stream << element << ' ';
    return stream;
}

}  // namespace snn
