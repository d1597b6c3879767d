/*
 * Places a network onto a grid of rows by cols cores and the ports on its edges. A positioning
 * call must come first: it gives core id i the i-th position from core_positioning and creates a
 * MappingCore there, and every later call finds cores by id through positions_ and cores_. Links
 * between cores are stored on the source core as relative addresses. Inputs and outputs are routed
 * through the nearest port, with each core's route chosen once and cached separately for each
 * direction. Output mapping first follows existing resend or neuron-state chains, so the output
 * leaves from the chain's last core.
 */
#include <algorithm>
#include <cstdlib>
#include <string>

#include <snn/core_positioning.h>
#include <snn/mapper.h>
#include <snn/zorbi_error.h>

namespace snn {

namespace {

bool is_north_or_south(const velk::nnhw::Port& port) {
    return port.side == velk::PortSide::North || port.side == velk::PortSide::South;
}

std::string describe(const velk::CoreAdr& position) {
    return "row " + std::to_string(position.row) + ", col " + std::to_string(position.col);
}

}  // namespace

// Negative sizes throw, every grid slot starts empty, and each port is wrapped together with its
// index in ports.
Mapper::Mapper(velk::row_t rows, velk::col_t cols, const std::vector<velk::nnhw::Port>& ports)
    : rows_(rows), cols_(cols), logger_(std::make_shared<spdlog::logger>("mapper")) {
    if (rows < 0 || cols < 0) {
        throw core_grid_configuration_error("Grid of " + std::to_string(rows) + " rows and " +
                                                std::to_string(cols) + " cols is not supported.",
                                            0);
    }
    // Position (row, col) lives in slot row * cols + col; on a grid with 4 columns, (2, 1) is slot
    // 9.
    cores_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    ports_.reserve(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) ports_.emplace_back(i, ports[i]);
}

void Mapper::set_logger(std::shared_ptr<spdlog::logger> logger) {
    logger_ = std::move(logger);
}

void Mapper::set_log_path(std::filesystem::path log_path) {
    log_path_ = std::move(log_path);
}

// Core id is the index in positions, so the order of that list fixes which id sits where.
void Mapper::position_cores_(std::vector<velk::CoreAdr> positions) {
    for (std::size_t id = 0; id < positions.size(); ++id) {
        const velk::CoreAdr& p = positions[id];
        cores_[static_cast<std::size_t>(p.row) * cols_ + p.col] = std::make_unique<MappingCore>(id);
    }
    positions_ = std::move(positions);
}

void Mapper::init_cores_positioning() {
    position_cores_(plain_core_positions(rows_, cols_));
}

void Mapper::init_on_chip_core_positioning(std::size_t chips_in_row, std::size_t chips_in_col) {
    position_cores_(chip_core_positions(rows_, cols_, chips_in_row, chips_in_col));
}

// Throws for any id that was never positioned, which is every id before a positioning call.
const velk::CoreAdr& Mapper::position_of_(std::size_t id) const {
    if (id >= positions_.size()) {
        throw placer_error("Core id " + std::to_string(id) + " is beyond the " +
                           std::to_string(positions_.size()) + " positioned cores.");
    }
    return positions_[id];
}

MappingCore& Mapper::core_of_(std::size_t id) {
    return core_at_(position_of_(id));
}

// Throws both for positions off the grid and for slots that no positioning call filled.
const MappingCore& Mapper::core_at_(const velk::CoreAdr& position) const {
    if (position.row < 0 || position.row >= rows_ || position.col < 0 || position.col >= cols_) {
        throw placer_error("Position " + describe(position) + " lies off the grid.");
    }
    const auto& core = cores_[static_cast<std::size_t>(position.row) * cols_ + position.col];
    if (!core) throw placer_error("No core is positioned at " + describe(position) + ".");
    return *core;
}

// The non-const overload reuses the const checks and casts the result back, since this object is
// itself non-const.
MappingCore& Mapper::core_at_(const velk::CoreAdr& position) {
    return const_cast<MappingCore&>(std::as_const(*this).core_at_(position));
}

// Row is dst minus src, but column is src minus dst: src at (2, 5) and dst at (4, 3) give row 2,
// col 2.
velk::CoreAdr Mapper::relative_address_(std::size_t src, std::size_t dst) const {
    const velk::CoreAdr& s = position_of_(src);
    const velk::CoreAdr& t = position_of_(dst);
    return {velk::row_t(t.row - s.row), velk::col_t(s.col - t.col)};
}

// Applies relative_address_'s convention in reverse: dy 2 and dx 2 from (2, 5) lead to (4, 3). A
// step that leaves the grid throws.
velk::CoreAdr Mapper::follow_(const velk::CoreAdr& position, const IsAddressable& target) const {
    const velk::CoreAdr next{velk::row_t(position.row + target.dy),
                             velk::col_t(position.col - target.dx)};
    if (next.row < 0 || next.row >= rows_ || next.col < 0 || next.col >= cols_) {
        throw placer_error("Unexpected error in placer algorithm. The route from " +
                           describe(position) + " by dx " + std::to_string(target.dx) + ", dy " +
                           std::to_string(target.dy) + " leaves the grid.");
    }
    return next;
}

uint32_t Mapper::calc_distance_to_port(const velk::CoreAdr& position, std::size_t port) const {
    const velk::nnhw::Port& p = ports_.at(port).port();
    // Across the port: the distance to its tangent; along it: 0 within its span, else the
    // distance to the nearer end.
    const int64_t across = is_north_or_south(p) ? position.row : position.col;
    const int64_t along = is_north_or_south(p) ? position.col : position.row;
    // Example: a North port on tangent 0 spanning columns 3 to 7, and a core at row 2, col 10,
    // give 2 across plus min(7, 3) along, a distance of 5.
    int64_t distance = std::abs(across - p.tangent);
    if (along < p.first || along > p.last) {
        distance += std::min(std::abs(along - p.first), std::abs(along - p.last));
    }
    return static_cast<uint32_t>(distance);
}

std::size_t Mapper::calc_nearest_port_id(const velk::CoreAdr& position) const {
    if (ports_.empty()) {
        throw placer_error("No port to route the packets of the core at " + describe(position) +
                           " through.");
    }
    std::size_t best = 0;
    uint32_t best_distance = calc_distance_to_port(position, 0);
    for (std::size_t port = 1; port < ports_.size(); ++port) {
        const uint32_t distance = calc_distance_to_port(position, port);
        // The <= lets a later port win a tie, so among equally near ports the last one in the list
        // is chosen.
        if (distance <= best_distance) {
            best = port;
            best_distance = distance;
        }
    }
    return best;
}

uint8_t Mapper::calc_nearest_port_line(const velk::CoreAdr& position, std::size_t port) const {
    const velk::nnhw::Port& p = ports_.at(port).port();
    const int32_t along = is_north_or_south(p) ? position.col : position.row;
    return static_cast<uint8_t>(std::clamp(along, p.first, std::max(p.first, p.last)) - p.first);
}

// Takes ConvertToRelAdr's address for the outgoing direction and negates both coordinates.
velk::CoreAdr Mapper::output_port_addres(const velk::CoreAdr& position, std::size_t port,
                                         uint8_t line) const {
    const velk::CoreAdr r = velk::nnhw::ConvertToRelAdr(position, ports_.at(port).port(), line,
                                                        velk::nnhw::PortDir::Out);
    return {velk::row_t(-r.row), velk::col_t(-r.col)};
}

// Opens, on the core at position, the side of each port it touches at distance 0; it throws if no
// core sits there.
void Mapper::is_near_port_address(const velk::CoreAdr& position) {
    for (std::size_t port = 0; port < ports_.size(); ++port) {
        if (calc_distance_to_port(position, port) == 0) {
            core_at_(position).open_port_side(ports_[port].port().side);
        }
    }
}

// The first packet routed for a core picks its nearest port and line and caches the offset under
// the core id. Every later packet of that core in the same direction reuses the cached route, so
// they all share one port. The offset's column goes to dx and its row to dy, and the port index is
// returned.
template <typename Offset>
std::size_t Mapper::route_(std::unordered_map<std::size_t, PortMappingInfo>& routes,
                           IsInterPortAddressable& target, const velk::CoreAdr& position,
                           Offset offset) {
    const std::size_t id = core_at_(position).id();
    auto route = routes.find(id);
    if (route == routes.end()) {
        const std::size_t port = calc_nearest_port_id(position);
        const uint8_t line = calc_nearest_port_line(position, port);
        const velk::CoreAdr r = offset(position, port, line);
        route = routes.emplace(id, PortMappingInfo(r.col, r.row, line, port)).first;
    }
    target.dx = route->second.dx;
    target.dy = route->second.dy;
    target.line = route->second.line;
    return route->second.port_index;
}

// Input routes are cached apart from output routes, so one core may receive and send through
// different ports.
std::size_t Mapper::map_packet_to_port(IsInterPortAddressable& target,
                                       const velk::CoreAdr& position) {
    return route_(input_routes_, target, position,
                  [this](const velk::CoreAdr& p, std::size_t port, uint8_t line) {
                      return velk::nnhw::ConvertToRelAdr(p, ports_[port].port(), line,
                                                         velk::nnhw::PortDir::In);
                  });
}

std::size_t Mapper::map_output_packet(IsInterPortAddressable& target,
                                      const velk::CoreAdr& position) {
    return route_(output_routes_, target, position,
                  [this](const velk::CoreAdr& p, std::size_t port, uint8_t line) {
                      return output_port_addres(p, port, line);
                  });
}

void Mapper::map_neuron_synapses(std::size_t core, uint16_t neuron,
                                 const std::unordered_map<short, std::set<std::size_t>>& weights,
                                 const std::pair<std::size_t, std::size_t>& rows) {
    core_of_(core).set_neuron_synapses(neuron, weights, rows);
}

void Mapper::map_neuron_flags(std::size_t core, uint16_t neuron,
                              const PredefineNeuronFlags& flags) {
    core_of_(core).set_predefine_neuron_flags(neuron, flags);
}

void Mapper::map_neuron_params(std::size_t core, uint16_t neuron,
                               const PredefineNeuronParams& params) {
    core_of_(core).set_predefine_neuron_params(neuron, params);
}

// Resends, spike targets and neuron-state targets all store dst as an address relative to src,
// computed by relative_address_.
void Mapper::map_axon_resend(std::size_t src, uint16_t axon, std::size_t dst, uint16_t target_axon,
                             uint8_t dt) {
    core_of_(src).map_axon_resend(axon, relative_address_(src, dst), target_axon, dt);
}

void Mapper::map_ath_spike_target(std::size_t src, uint16_t neuron, std::size_t dst, uint16_t axon,
                                  uint8_t dt) {
    core_of_(src).map_ath_spike_target(neuron, relative_address_(src, dst), axon, dt);
}

void Mapper::map_bth_spike_target(std::size_t src, uint16_t neuron, std::size_t dst, uint16_t axon,
                                  uint8_t dt) {
    core_of_(src).map_bth_spike_target(neuron, relative_address_(src, dst), axon, dt);
}

void Mapper::map_ns_target(std::size_t src, uint16_t neuron, std::size_t dst,
                           uint16_t target_neuron) {
    core_of_(src).map_ns_target(neuron, relative_address_(src, dst), target_neuron);
    // The receiving neuron is also flagged on dst as a neuron-state target.
    core_of_(dst).set_ns_target_flag(target_neuron);
}

void Mapper::map_input_spike(uint16_t axon, uint8_t dt, std::size_t core, bool positive,
                             std::size_t input_id) {
    // The axon is checked before any route is chosen or cached.
    if (axon >= MappingCore::kPositions) {
        throw placer_error("Axon position " + std::to_string(axon) + " out of range 0.." +
                           std::to_string(MappingCore::kPositions - 1) + ".");
    }
    auto target = std::make_unique<InputSpikeTarget>(positive, axon, dt, input_id);
    const std::size_t port = map_packet_to_port(*target, position_of_(core));
    // A route beyond the packet's offset fields would deliver the spike to the wrong core.
    if (!fits_packet_fields(*target)) {
        throw placer_error(
            "Unexpected error in placer algorithm. Can't map input spike packet. dx: " +
            std::to_string(target->dx) + ", dy: " + std::to_string(target->dy));
    }
    // The port takes ownership of the target only once its offset fits the packet.
    ports_[port].add_input_target(std::move(target));
}

void Mapper::map_input_ns(uint16_t neuron, std::size_t core, std::size_t input_id) {
    // core_of_ runs first, so an unknown core id throws before the neuron check.
    MappingCore& mapping_core = core_of_(core);
    if (neuron >= MappingCore::kPositions) {
        throw placer_error("Neuron position " + std::to_string(neuron) + " out of range 0.." +
                           std::to_string(MappingCore::kPositions - 1) + ".");
    }
    auto target = std::make_unique<InputNeuronStateTarget>(neuron, input_id);
    const std::size_t port = map_packet_to_port(*target, position_of_(core));
    if (!fits_packet_fields(*target)) {
        throw placer_error("Unexpected error in placer algorithm. Can't map input ns packet.");
    }
    ports_[port].add_input_target(std::move(target));
    // The flag is set only after a port has accepted the target.
    mapping_core.set_ns_target_flag(neuron);
}

void Mapper::map_output_spike(std::size_t core, uint16_t neuron, bool positive,
                              std::size_t output_id) {
    OutputSpikeTarget target(positive, output_id);
    velk::CoreAdr position = position_of_(core);
    uint16_t index = neuron;
    const MappingCore& source = core_at_(position);
    const velk::NeuronCfgFlags flags = source.get_neuron_flags(neuron);
    // Positive spikes use the ath flag and target, negative ones the bth pair.
    if (!(positive ? flags.ath_spike_enable() : flags.bth_spike_enable())) {
        // The neuron's own spike target is free: it becomes the output.
        target.source = positive ? source_type::pos_spike : source_type::neg_spike;
    } else {
        // The spike already feeds another core: the output is a resend at the end of that route.
        target.source = source_type::resend;
        const SpikeTarget first =
            positive ? source.get_ath_target(neuron) : source.get_bth_target(neuron);
        position = follow_(position, first);
        index = first.axon;
        // A route visits each (core, axon) at most once; more steps mean the resends loop.
        const std::size_t max_steps = cores_.size() * MappingCore::kPositions;
        // The walk ends when next_axon_resend reports no resend for the current axon; position and
        // index then name the last core and axon of the chain.
        for (std::size_t step = 0;; ++step) {
            if (step > max_steps) {
                throw placer_error(
                    "Unexpected error in placer algorithm. Can't map output spike. The resend "
                    "route of core " +
                    std::to_string(core) + " neuron " + std::to_string(neuron) + " loops.");
            }
            bool found = true;
            const SpikeTarget next = core_at_(position).next_axon_resend(index, found);
            if (!found) break;
            position = follow_(position, next);
            index = next.axon;
        }
    }
    // The route is chosen from the chain's end, not from the neuron's own core.
    const std::size_t port = map_output_packet(target, position);
    ports_[port].unique_map_output_spike(target);
    if (!fits_packet_fields(target)) {
        throw placer_error("Unexpected error in placer algorithm. Can't map output spike.");
    }
    // index is the neuron itself for a direct spike, or the chain's final axon for a resend.
    core_at_(position).map_neuron_output(index, target);
}

void Mapper::map_output_ns(std::size_t core, uint16_t neuron, std::size_t output_id) {
    OutputNsTarget target(output_id);
    velk::CoreAdr position = position_of_(core);
    uint16_t index = neuron;
    const MappingCore& source = core_at_(position);
    // Only a neuron flagged ns_source has a state chain; any other neuron sends its state from its
    // own core.
    if (source.get_neuron_flags(neuron).ns_source()) {
        // A split neuron's state runs along its relay chain; the output leaves from its end.
        const NeuronStateTarget first = source.get_ns_target(neuron);
        position = follow_(position, first);
        index = first.neuron;
        // Same bound as for spikes: each (core, neuron) pair visited once at most.
        const std::size_t max_steps = cores_.size() * MappingCore::kPositions;
        for (std::size_t step = 0;; ++step) {
            if (step > max_steps) {
                throw placer_error(
                    "Unexpected error in placer algorithm. Can't map output ns. The neuron "
                    "state route of core " +
                    std::to_string(core) + " neuron " + std::to_string(neuron) + " loops.");
            }
            bool found = true;
            const NeuronStateTarget next = core_at_(position).next_ns_resend(index, found);
            if (!found) break;
            position = follow_(position, next);
            index = next.neuron;
        }
    }
    const std::size_t port = map_output_packet(target, position);
    ports_[port].unique_map_output_ns(target);
    if (!fits_packet_fields(target)) {
        throw placer_error("Unexpected error in placer algorithm. Can't map output ns.");
    }
    // As with spikes, the output is attached at the chain's last core and neuron.
    core_at_(position).map_neuron_output(index, target);
}

}  // namespace snn
