/*
 * Drives a whole placement. init_logger must run before place, and save_to_config hands out the
 * result once per completed place. place loads the graph, checks the core estimate against the
 * grid and builds the mapper for the given ports. It then places crossbar after crossbar, each
 * starting where the previous one ended, and finally places outputs no crossbar reached and maps
 * the input and output targets. allocated_cores_ tracks core use against max_cores_, which equals
 * cols * rows, and chip-model errors raised inside are rethrown as placer_error.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <quorl/error.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <boost/graph/adjacency_list.hpp>

#include <snn/cross_bar_placer.h>
#include <snn/map_serializer.h>
#include <snn/placer.h>
#include <snn/unrouted_input.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

// Neurons and axons per core; both the core estimate and the fill of unreached outputs count in
// these units.
constexpr uint64_t core_size = 512;
// The widest accepted port span is last - first = 15, which gives at most 16 lines.
constexpr uint32_t max_port_span = 15;

// Chip-model errors are no standard exceptions; hosts that catch those must still see them.
template <typename Body>
auto translate_chip_errors(Body&& body) {
    try {
        return body();
    } catch (const quorl::Error& error) {
        throw placer_error(error.MessageOrEmpty());
    }
}

// Makes a raw copy of the packet array, sized as the packet count times sizeof(ScenarioPacket).
std::vector<char> table_bytes(const velk::tovbrd::PacketArray& table) {
    const auto* first = reinterpret_cast<const char*>(table.packets.data());
    return {first, first + table.packets.size() * sizeof(velk::ScenarioPacket)};
}

}  // namespace

Placer::Placer(int cols, int rows, core_grid_type type)
    : cols_(cols),
      rows_(rows),
      grid_type_(type),
      max_cores_(static_cast<uint64_t>(static_cast<int64_t>(cols) * rows)) {}

void Placer::init_logger(const std::filesystem::path& log_path) {
    log_path_ = log_path;
    // Standard error: programs driving the placer use standard output as their protocol.
    auto sink =
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
    logger_ = std::make_shared<spdlog::logger>("placer_logger", std::move(sink));
    logger_->set_level(spdlog::level::debug);
    logger_inited_ = true;
}

void Placer::place(ZorbiGraph&& graph, const std::vector<velk::nnhw::Port>& ports) {
    if (!logger_inited_) {
        throw placer_error("Error. Called Placer::place before logger was inited.");
    }
    translate_chip_errors([&] {
        logger_->info("Start placement.");
        // cancellation_ is polled before each crossbar and is also handed to every CrossBarPlacer.
        graph_placer_.set_cancellation(&cancellation_);
        init_graph_placer(std::move(graph));
        // The first call starts at (0, 0) before the mapper exists, and its result decides whether
        // the loop runs at all.
        bool more = graph_placer_.place(0, 0);
        init_mapper(ports);
        int iteration = 0;
        uint64_t placed_before = 0;
        while (more) {
            cancellation_.poll();
            place_cross_bar_(graph_placer_.get_placed_crossbar(), iteration, placed_before);
            // The placed count after this crossbar becomes the offset passed to the next
            // CrossBarPlacer.
            placed_before = graph_placer_.placed_count();
            more = graph_placer_.place(next_start_.first, next_start_.second);
            ++iteration;
        }
        // These steps run in order after all crossbars. check_output_ids_ comes last, when every
        // output should already have a packet.
        place_unreached_outputs_();
        map_input_ns_targets_();
        map_output_targets_();
        check_output_ids_();
        logger_->info("Placement finished succesfully.");
        logger_->info("Number of allocated cores: {}", allocated_cores_);
        placed_ = true;
    });
}

void Placer::init_graph_placer(ZorbiGraph&& graph) {
    if (graph.vertex_count() == 0) {
        throw graph_construction_error("Get graph with no vertices --- nothing to place.",
                                       std::nullopt, std::nullopt);
    }
    if (graph.input_spike_count() == 0 && graph.input_ns_count() == 0) {
        logger_->warn("Warning! Didn't find any input vertices in ZorbiGraph!");
    }
    if (graph.output_spike_count() == 0 && graph.output_ns_count() == 0) {
        logger_->warn("Warning! Didn't find any output vertices in ZorbiGraph!");
    }
    // The graph moves into shared ownership with the graph placer. The routed and mapped flags are
    // sized to the input and output counts, one per id.
    graph_ = std::make_shared<ZorbiGraph>(std::move(graph));
    routed_inputs_.assign(graph_->input_spike_count(), false);
    mapped_output_spikes_.assign(graph_->output_spike_count(), false);
    mapped_output_ns_.assign(graph_->output_ns_count(), false);

    // Outputs the walk cannot reach still need a neuron each, so they count towards the estimate.
    uint64_t unreached = 0;
    for (size_t v : graph_->pos_output_vertices()) {
        if (graph_->vertex_data(v).type == vertex_type::hidden &&
            boost::in_degree(v, graph_->graph()) == 0 &&
            graph_->color(v) != unplaced_source_color) {
            ++unreached;
        }
    }

    const auto [neurons, axons] = graph_placer_.init_placer(graph_, logger_);
    // Cores needed = ceil(max(neurons + unreached, axons) / 512). For example, neurons 1000,
    // unreached 30 and axons 900 give 1030 / 512, which rounds up to 3.
    const long double needed = static_cast<long double>(std::max(neurons + unreached, axons));
    const auto estimate =
        static_cast<uint64_t>(std::ceil(needed / static_cast<long double>(core_size)));
    logger_->info("Estimated number of Zorbi cores to place given graph is: {}", estimate);
    if (max_cores_ < estimate) {
        logger_->error(
            "Estimated miunimum number of cores: {}, is higher than allowed to Placer: {}",
            estimate, max_cores_);
        // The shortfall, estimate minus max_cores_, is passed with the error.
        throw core_grid_configuration_error(
            fmt::format("Estimate minimum number of cores as: {}, but only {} cores allowed.",
                        estimate, max_cores_),
            estimate - max_cores_);
    }
    graph_placer_inited_ = true;
}

void Placer::init_mapper(const std::vector<velk::nnhw::Port>& ports) {
    for (const velk::nnhw::Port& port : ports) {
        if (port.side != velk::PortSide::North) {
            throw core_grid_configuration_error(
                fmt::format("Not supported port side: {}, only North side supported",
                            static_cast<int32_t>(port.side)),
                0);
        }
        const uint32_t span = port.last - port.first;
        if (span > max_port_span) {
            throw core_grid_configuration_error(
                fmt::format("Not supported line length: {}, max line length: {}", span,
                            max_port_span),
                0);
        }
    }
    mapper_ = std::make_unique<Mapper>(velk::row_t(rows_), velk::col_t(cols_), ports);
    mapper_->set_logger(logger_);
    mapper_->set_log_path(log_path_);
    if (grid_type_ == core_grid_type::plain) {
        mapper_->init_cores_positioning();
    } else if (grid_type_ == core_grid_type::chips_4x4) {
        // The grid is cut into 4x4 chips, so 8 cols and 12 rows give 2 by 3 chips.
        if (cols_ % 4 != 0 || rows_ % 4 != 0) {
            throw core_grid_configuration_error(
                "Given numbers of grid cols and rows are             incompatible with hw chip "
                "side. Can't configurate placer",
                0);
        }
        mapper_->init_on_chip_core_positioning(static_cast<size_t>(cols_ / 4),
                                               static_cast<size_t>(rows_ / 4));
    }
    mapper_inited_ = true;
}

void Placer::place_cross_bar_(std::unique_ptr<CrossBar> cross_bar, int iteration,
                              uint64_t placed_before) {
    // The crossbar placer receives only the cores that are still free.
    CrossBarPlacer cross_bar_placer(max_cores_ - allocated_cores_, std::move(cross_bar),
                                    placed_before, graph_placer_.vertices_to_place());
    cross_bar_placer.set_logger(logger_);
    cross_bar_placer.set_cancellation(&cancellation_);
    uint64_t blocks = cross_bar_placer.diagonalize(iteration, log_path_);
    // On failure, the checks go in order: too many cores, then a vertex that cannot be split, and
    // otherwise a generic error.
    if (cross_bar_placer.failed()) {
        const uint64_t needed = allocated_cores_ + blocks;
        if (max_cores_ < needed) {
            logger_->error("Allocate {} cores which is greater then {}", needed, max_cores_);
            throw core_grid_configuration_error(
                "Allocate more cores than current number of cores in grid. Increase number of "
                "cores in grid to place given graph.",
                0);
        }
        if (const auto vertex = cross_bar_placer.unplaceable_vertex()) {
            logger_->error(
                "Can't place graph vertex {}, because it require to be splited on {} neurons, "
                "but only {} is possible know.",
                vertex->first, vertex->second, core_size);
            throw neuron_placement_error(
                fmt::format("Can't place graph vertex {}, need {} resends, but only {}is possible.",
                            vertex->first, vertex->second, core_size),
                vertex->first);
        }
        logger_->error("Unexpected placer error. Stop placement of the graph to Zorbi.");
        throw placer_error("Unexpected placer error.");
    }
    const uint64_t start = cross_bar_placer.get_next_crossbar_starting_positions();
    blocks -= static_cast<uint64_t>(cross_bar_placer.end_correction());
    cross_bar_placer.prepare_cross_bar();
    const std::unique_ptr<CrossBar> placed = cross_bar_placer.take_cross_bar();
    map_cross_bar_to_mapper_(placed.get(), blocks);
    // This is 1 when the crossbar begins inside a core that is already counted, else 0. With 3
    // blocks starting inside, 2 new cores are added.
    const uint64_t started_inside = placed->start_col() != 0 || placed->start_row() != 0;
    if (blocks != started_inside) {
        allocated_cores_ += blocks - started_inside;
        logger_->info("Number of allocated cores: {}", allocated_cores_);
    }
    // start packs two 16-bit halves, so 5 + 3 * 65536 gives {5, 3}. The second half is later read
    // as the next free neuron position in the last core.
    next_start_ = {static_cast<uint16_t>(start & 0xFFFF), static_cast<uint16_t>(start >> 16)};
}

void Placer::place_unreached_outputs_() {
    std::vector<size_t> unreached;
    for (size_t v : graph_->pos_output_vertices()) {
        if (graph_->vertex_data(v).type == vertex_type::hidden && !vertex_positions_.count(v)) {
            unreached.push_back(v);
        }
    }
    if (unreached.empty()) return;
    // Sorting hands out positions in ascending vertex order, so repeated runs place these outputs
    // alike.
    std::sort(unreached.begin(), unreached.end());
    // They need no axon, so they fill the free columns of the last core, then fresh cores.
    const bool inside = next_start_ != std::pair<uint16_t, uint16_t>{0, 0};
    uint64_t core = inside ? allocated_cores_ - 1 : allocated_cores_;
    uint64_t position = inside ? next_start_.second : 0;
    for (size_t v : unreached) {
        if (position == core_size) {
            ++core;
            position = 0;
        }
        if (core >= max_cores_) {
            logger_->error("Allocate {} cores which is greater then {}", core + 1, max_cores_);
            throw core_grid_configuration_error(
                "Allocate more cores than current number of cores in grid. Increase number of "
                "cores in grid to place given graph.",
                0);
        }
        const auto neuron = static_cast<uint16_t>(position++);
        mapper_->map_neuron_flags(core, neuron, graph_->get_neuron_flags(v));
        mapper_->map_neuron_params(core, neuron, graph_->get_neuron_params(v));
        vertex_positions_.emplace(v, VertexPosition{core, neuron});
        logger_->debug("Place output vertex {} without inputs to core {} neuron {}", v, core,
                       neuron);
    }
    // Extends allocated_cores_ to include the last core used.
    allocated_cores_ = core + 1;
    logger_->info("Number of allocated cores: {}", allocated_cores_);
}

void Placer::check_output_ids_() const {
    // Only the first unmapped id of each kind is reported.
    const auto check = [this](const std::vector<bool>& mapped, const char* kind) {
        const auto missing = std::find(mapped.begin(), mapped.end(), false);
        if (missing == mapped.end()) return;
        const auto id = static_cast<size_t>(missing - mapped.begin());
        const std::string message = fmt::format(
            "Output {} id {} has no packet, so the output ids would not match the placement.", kind,
            id);
        logger_->error(message);
        throw placer_error(message);
    };
    check(mapped_output_spikes_, "spike");
    check(mapped_output_ns_, "ns");
}

PlacementResult Placer::save_to_config() {
    if (!placed_) {
        throw placer_error("The placement result is handed out once, after a completed place.");
    }
    // The flag is cleared before building, so even a failed build uses up the result.
    placed_ = false;
    return translate_chip_errors([&] {
        PlacementResult result = mapper_->get_all_configs();
        std::vector<velk::ScenarioPacket>& routed = std::get<1>(result).packets;
        std::vector<velk::ScenarioPacket> table;
        table.reserve(routed_inputs_.size());
        // Routed packets arrive in ascending input id order and fill the routed slots in turn,
        // while the other slots get unrouted_input_packet. routed_inputs_ {true, false, true} with
        // packets [a, b] gives [a, unrouted, b].
        size_t next = 0;
        for (bool is_routed : routed_inputs_) {
            table.push_back(is_routed && next < routed.size() ? routed[next++]
                                                              : unrouted_input_packet());
        }
        // Packets left over after every routed slot is filled make the table inconsistent, so this
        // throws.
        if (next != routed.size()) {
            throw placer_error(
                fmt::format("Input spike table holds {} packets, but {} input ids were routed.",
                            routed.size(), next));
        }
        routed = std::move(table);
        return result;
    });
}

// Calls the one-time overload, so it cannot follow that overload after the same place. It returns
// true or throws, and the tables are written as raw packet bytes.
bool Placer::save_to_config(const std::filesystem::path& file) {
    PlacementResult result = save_to_config();
    translate_chip_errors([&] {
        const velk::nnhw::Structure& structure = std::get<0>(result);
        std::vector<char> image(structure.BinSize());
        structure.ToBin(image.data());
        MapSerializer(logger_).serialize(
            file.string(), table_bytes(std::get<1>(result)), table_bytes(std::get<2>(result)),
            table_bytes(std::get<3>(result)), table_bytes(std::get<4>(result)), image);
    });
    logger_->info("Save config at: {}", file.string());
    return true;
}

}  // namespace snn
