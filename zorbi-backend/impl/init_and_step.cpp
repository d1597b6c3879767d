// Initialisation (placement of the loaded network onto the grid) and the per-step exchange of
// spikes between the message bus and the golden-model inference engine.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ryn/backends/zorbi/backend.h>
#include <ryn/core/messaging/spike_message.h>
#include <snn/inference_gm.h>
#include <snn/placer.h>
#include <snn/port_helpers.h>
#include <snn/zorbi_graph.h>

#include "placement_grid.h"

namespace ryn::backends::zorbi {

namespace {

// Returns a reference to the UID inside the held entity; build_step_tables copies it into its own
// vectors, so nothing keeps the reference beyond the call.
template <typename Variant>
const core::UID& uid_of(const Variant& entity) {
    return std::visit([](const auto& e) -> const core::UID& { return e.get_uid(); }, entity);
}

// Refuses a graph whose relay neurons for long delays, with the network's own neurons, cannot
// fit the placement grid. The placer makes one relay chain per source, as long as its longest
// delay needs, and refuses such a network only after building them all; this counts them first.
void check_delay_relays(const snn::ZorbiGraph& graph) {
    // Every vertex of the graph is counted as a possible source, whatever its kind; a vertex
    // without outgoing edges keeps longest at 0.
    uint64_t relays = 0;
    for (size_t v = 0; v < graph.vertex_count(); ++v) {
        uint64_t longest = 0;
        for (auto [edge, end] = boost::out_edges(v, graph.graph()); edge != end; ++edge) {
            longest = std::max<uint64_t>(longest, graph.graph()[*edge].dt);
        }
        relays += placement_grid::relays_for(longest);
    }
    // Only the first member of the pair, the hidden vertices, joins the relays in the sum compared
    // with the grid's neuron count.
    const uint64_t placed = graph.get_number_of_hidden_vertices().first;
    if (relays + placed > placement_grid::neurons) {
        throw std::runtime_error(fmt::format(
            "The synapse delays of the network need {} relay neurons (one for every {} steps of "
            "each source's longest delay beyond the first {}), which with the {} neurons to place "
            "exceed the {} neurons of the {}x{} core grid.",
            relays, placement_grid::relay_ticks, placement_grid::relay_ticks, placed,
            placement_grid::neurons, placement_grid::rows, placement_grid::cols));
    }
}

}  // namespace

// Clears every table that _init fills and drops the engine; the loaded populations, projections,
// devices and grid stay, so a later _init rebuilds everything from them.
void ZorbiBackend::discard_placement() {
    inference_.reset();
    output_populations_.clear();
    hidden_populations_.clear();
    input_projections_.clear();
    hidden_projections_.clear();
    channel_projections_.clear();
    input_spike_ids_.clear();
    hidden_vertices_.clear();
    output_spike_neurons_.clear();
    input_projection_uids_.clear();
    output_population_uids_.clear();
    output_neuron_table_.clear();
    skipped_synapse_.clear();
}

// Turns the placement maps into flat tables that _step reads without hashing: input projection
// UIDs, output population UIDs, and an output table indexed directly by engine spike id.
void ZorbiBackend::build_step_tables() {
    for (const size_t position : input_projections_) {
        input_projection_uids_.push_back(uid_of(projections_[position]));
    }
    std::unordered_map<core::UID, uint32_t, core::uid_hash> output_position;
    for (const size_t position : output_populations_) {
        // An output population's position is its rank in output_populations_, which follows
        // populations_ order; for example, outputs at positions 2 and 5 of populations_ get 0 and
        // 1.
        output_position[uid_of(populations_[position])] =
            static_cast<uint32_t>(output_population_uids_.size());
        output_population_uids_.push_back(uid_of(populations_[position]));
    }
    for (const auto& [id, neuron] : output_spike_neurons_) {
        if (output_neuron_table_.size() <= id) {
            // Gaps are filled with no_output_population, so _step can tell an id that names no
            // output neuron; for example, ids 0 and 5 give a table of six, with entries 1 to 4
            // marked empty.
            output_neuron_table_.resize(id + 1, OutputNeuron{no_output_population, 0});
        }
        // Every key population came from output_populations_ in convert_output_to_zorbi_graph, so
        // at finds it.
        output_neuron_table_[id] = {output_position.at(neuron.first),
                                    static_cast<uint32_t>(neuron.second)};
    }
}

void ZorbiBackend::_init() {
    // Whatever fails below leaves the backend without an engine, so that _step refuses.
    discard_placement();
    // With no device chosen the golden model is selected, which also copies its default grid into
    // the backend through select_devices.
    if (get_current_devices().empty()) {
        const auto offered = get_devices();
        const auto golden_model = std::find_if(
            offered.begin(), offered.end(),
            [](const auto& device) { return device->get_name() == "Zorbiv1_GoldenModel"; });
        if (golden_model == offered.end()) {
            throw std::logic_error(
                "Can't find Zorbi_GM device among allowed devices of ZorbiBAckend.");
        }
        select_devices({(*golden_model)->get_uid()});
    }
    // The order matters: ports are checked before conversion, hidden vertices are made before
    // projections and outputs look them up, and the graph is complete before the relay check
    // counts its edges.
    check_grid_ports();
    separate_populations();
    separate_projections();
    auto graph = std::make_unique<snn::ZorbiGraph>();
    convert_ryn_to_zorbi_hidden_neurons(graph);
    convert_input_proj_to_zorbi_graph(graph);
    convert_hidden_proj_to_zorbi_graph(graph);
    convert_output_to_zorbi_graph(graph);
    // Only the first skip reason is kept, so the message names that one synapse.
    if (!skipped_synapse_.empty() && !graph->find_unplaced_source()) {
        throw std::runtime_error(
            "No synapse of the network reaches the placement graph, so there is nothing to "
            "place: " +
            skipped_synapse_);
    }
    check_delay_relays(*graph);
    build_step_tables();
    // A last interruption check before placement, which also checks through its cancellation
    // callback.
    check_interruption();
    place_graph(std::move(graph));
    SPDLOG_INFO("Place and load model to Zorbi Device.");
}

void ZorbiBackend::place_graph(std::unique_ptr<snn::ZorbiGraph>&& graph) {
    // The placer is sized by the placement_grid constants; from the selected device only its ports
    // are used here, as (first column, width) pairs.
    snn::Placer placer(placement_grid::cols, placement_grid::rows, snn::core_grid_type::plain);
    placer.init_logger("logs");
    // An interruption is the caller's, not a placement failure, so it leaves unwrapped.
    bool interrupted = false;
    placer.set_cancellation_check([this, &interrupted] {
        try {
            check_interruption();
        } catch (...) {
            interrupted = true;
            throw;
        }
    });
    try {
        std::vector<std::pair<size_t, size_t>> ports;
        ports.reserve(grid_ports_.size());
        for (const auto& port : grid_ports_) ports.emplace_back(port.first_col, port.width);
        placer.place(std::move(*graph), snn::length_ports_gen(ports));
    } catch (const std::exception& error) {
        // An exception thrown by check_interruption is passed on unchanged; any other
        // std::exception becomes a runtime_error naming the placement.
        if (interrupted) throw;
        throw std::runtime_error(std::string("Caught exception during placement: ") + error.what());
    }
    // inference_ is set only after a successful placement; any earlier throw leaves it null from
    // discard_placement, so _step refuses.
    auto result = placer.save_to_config();
    inference_ = std::make_unique<snn::ZorbiInferenceGM>();
    inference_->loadConfig(std::move(result));
}

void ZorbiBackend::_step() {
    if (!inference_) {
        throw std::logic_error(fmt::format(
            "Zorbi backend {} is not initialised: _step needs a completed _init (start the "
            "backend first), and a removal of populations or projections undoes it.",
            get_uid()));
    }
    auto& bus = get_message_bus();
    auto& endpoint = get_message_endpoint();
    // Pending messages are routed first, then collected without waiting (zero milliseconds), so
    // the step uses only what has already arrived.
    bus.route_messages();
    endpoint.receive_all_messages(std::chrono::milliseconds(0));

    std::vector<size_t> input_ids;
    for (const core::UID& projection_uid : input_projection_uids_) {
        // The endpoint files a channel's message into the subscription of every projection that
        // the channel feeds, so each copy drives the projection whose subscription it reached. A
        // sender that was not this projection's channel at _init ends the step.
        for (const auto& message :
             endpoint.unload_messages<core::messaging::SpikeMessage>(projection_uid)) {
            // at throws std::out_of_range for a sender that no input projection recorded as its
            // channel at _init.
            const std::vector<core::UID>& fed =
                channel_projections_.at(static_cast<std::string>(message.header_.sender_uid_));
            if (std::find(fed.begin(), fed.end(), projection_uid) == fed.end()) {
                throw std::out_of_range(fmt::format(
                    "Input projection {} received a spike message from input channel {}, which "
                    "was not bound to it when the backend was initialised.",
                    projection_uid, message.header_.sender_uid_));
            }
            for (const uint32_t neuron : message.neuron_indexes_) {
                // Keys are (projection, presynaptic index); an index that no synapse of the
                // projection used has no input vertex and is logged and dropped.
                const auto found = input_spike_ids_.find({projection_uid, neuron});
                if (found == input_spike_ids_.end()) {
                    SPDLOG_ERROR("Can't find input neuron {}:{} for recived SpikeMessage.",
                                 projection_uid, neuron);
                    continue;
                }
                // second.second is the spike id that add_input_spike_vertex returned, the id the
                // engine takes.
                input_ids.push_back(found->second.second);
            }
        }
    }
    // Inputs are posted before the step so they act within it; gad_step supplies the step number
    // stamped on this step's outputs.
    inference_->postSpikes(input_ids);
    inference_->step();
    const core::Step step = gad_step();

    std::vector<size_t> output_ids;
    inference_->reciveSpikes(output_ids);
    // Neuron indexes that fired, by position in output_population_uids_.
    std::vector<std::vector<uint32_t>> fired(output_population_uids_.size());
    for (const size_t id : output_ids) {
        // An id past the table's end or in a gap left by build_step_tables throws, ending the step
        // before any output is sent.
        if (id >= output_neuron_table_.size() ||
            output_neuron_table_[id].population == no_output_population) {
            throw std::runtime_error(
                "Can't find output spike corresponding to recived spike from Zorbi.");
        }
        const OutputNeuron& neuron = output_neuron_table_[id];
        fired[neuron.population].push_back(neuron.neuron);
    }
    // One message per output population that fired, in output_population_uids_ order; populations
    // with no spikes send nothing.
    for (size_t i = 0; i < fired.size(); ++i) {
        if (fired[i].empty()) continue;
        endpoint.send_message(core::messaging::SpikeMessage{
            core::messaging::MessageHeader{output_population_uids_[i], step}, std::move(fired[i])});
    }
    // Routes again so the outputs sent above are delivered within this step.
    bus.route_messages();
}

}  // namespace ryn::backends::zorbi
