#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <velk/nnhw/port.h>

#include <snn/cross_bar.h>
#include <snn/graph_placer.h>
#include <snn/mapper.h>
#include <snn/placement_cancellation.h>
#include <snn/placement_result.h>
#include <snn/snn_placer_utils.h>
#include <snn/zorbi_graph.h>

namespace snn {

// The one entry point of placement: walks the graph into crossbars, fits every crossbar into
// 512-by-512 core blocks, translates the blocks into mapper calls and hands out the result.
// Calling order: constructor, init_logger, place, save_to_config.
class Placer {
public:
    Placer(int cols, int rows, core_grid_type type);

    // Creates the console logger "placer_logger" (standard error, level debug); opens no file.
    void init_logger(const std::filesystem::path& log_path);
    // Installs the check that `place` calls now and then; it throws to abandon the placement,
    // and its exception leaves `place` unchanged (the placer is then unusable).
    void set_cancellation_check(PlacementCancellation::Check check) {
        cancellation_.set_check(std::move(check));
    }
    void place(ZorbiGraph&& graph, const std::vector<velk::nnhw::Port>& ports);
    // The placement result of a completed place. Every input spike id has its entry: an input
    // that feeds nothing holds the unrouted-input entry, which is never posted.
    PlacementResult save_to_config();
    // The same result written as a placement configuration file.
    bool save_to_config(const std::filesystem::path& file);

    uint64_t allocated_cores() const { return allocated_cores_; }
    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }

private:
    // Where the neuron of a hidden vertex ended up: (core, neuron position).
    using VertexPosition = std::pair<uint64_t, uint16_t>;

    void init_graph_placer(ZorbiGraph&& graph);
    void init_mapper(const std::vector<velk::nnhw::Port>& ports);
    void place_cross_bar_(std::unique_ptr<CrossBar> cross_bar, int iteration,
                          uint64_t placed_before);
    // Output neurons that the walk never reaches (no inputs, no spikes into hidden vertices)
    // are placed without synapses, so that every output id keeps its packet.
    void place_unreached_outputs_();
    void check_output_ids_() const;

    // Translation of placed structures into mapper calls.
    void map_cross_bar_to_mapper_(CrossBar* crossbar, size_t blocks);
    void map_input_ns_targets_();
    void map_output_targets_();
    void map_input_spike_(uint16_t axon, uint8_t dt, size_t core, size_t vertex);

    std::shared_ptr<ZorbiGraph> graph_;
    PlacementCancellation cancellation_;
    GraphPlacer graph_placer_;
    std::unique_ptr<Mapper> mapper_;
    bool graph_placer_inited_ = false;
    bool mapper_inited_ = false;
    bool logger_inited_ = false;
    bool placed_ = false;
    uint64_t allocated_cores_ = 0;
    int cols_;
    int rows_;
    core_grid_type grid_type_;
    uint64_t max_cores_;
    std::unordered_map<size_t, VertexPosition> vertex_positions_;
    std::shared_ptr<spdlog::logger> logger_;
    std::filesystem::path log_path_;

    // In-core (row, column) position at which the next crossbar starts; (0, 0) is a fresh core.
    std::pair<uint16_t, uint16_t> next_start_{0, 0};
    // Input spike ids that received a packet; the others get the unrouted-input entry.
    std::vector<bool> routed_inputs_;
    std::vector<bool> mapped_output_spikes_;
    std::vector<bool> mapped_output_ns_;
};

}  // namespace snn
