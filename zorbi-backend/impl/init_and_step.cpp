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

#include <spdlog/spdlog.h>

#include <ryn/backends/zorbi/backend.h>
#include <ryn/core/messaging/spike_message.h>
#include <snn/inference_gm.h>
#include <snn/placer.h>
#include <snn/port_helpers.h>
#include <snn/zorbi_graph.h>

namespace ryn::backends::zorbi {

namespace {

constexpr size_t placement_grid_rows = 16;
constexpr size_t placement_grid_cols = 16;

template <typename Variant>
const core::UID& uid_of(const Variant& entity) {
    return std::visit([](const auto& e) -> const core::UID& { return e.get_uid(); }, entity);
}

}  // namespace

void ZorbiBackend::clear_network_maps() {
    output_populations_.clear();
    hidden_populations_.clear();
    input_projections_.clear();
    hidden_projections_.clear();
    channel_projections_.clear();
    input_spike_ids_.clear();
    hidden_vertices_.clear();
    output_spike_neurons_.clear();
    input_id_tables_.clear();
    output_neuron_table_.clear();
}

void ZorbiBackend::build_step_tables() {
    for (const auto& [key, ids] : input_spike_ids_) {
        auto& table = input_id_tables_[key.first];
        if (table.size() <= key.second) table.resize(key.second + 1, no_input_id);
        table[key.second] = ids.second;
    }
    std::unordered_map<core::UID, uint32_t, core::uid_hash> output_position;
    for (size_t i = 0; i < output_populations_.size(); ++i) {
        output_position[uid_of(populations_[output_populations_[i]])] = static_cast<uint32_t>(i);
    }
    for (const auto& [id, neuron] : output_spike_neurons_) {
        if (output_neuron_table_.size() <= id) {
            output_neuron_table_.resize(id + 1, OutputNeuron{no_output_population, 0});
        }
        output_neuron_table_[id] = {output_position.at(neuron.first),
                                    static_cast<uint32_t>(neuron.second)};
    }
}

void ZorbiBackend::_init() {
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
    check_grid_ports();
    // A backend initialised again after a removal or a failed start begins from a clean state.
    clear_network_maps();
    separate_populations();
    separate_projections();
    auto graph = std::make_unique<snn::ZorbiGraph>();
    convert_ryn_to_zorbi_hidden_neurons(graph);
    convert_input_proj_to_zorbi_graph(graph);
    convert_hidden_proj_to_zorbi_graph(graph);
    convert_output_to_zorbi_graph(graph);
    build_step_tables();
    place_graph(std::move(graph));
    SPDLOG_INFO("Place and load model to Zorbi Device.");
}

void ZorbiBackend::place_graph(std::unique_ptr<snn::ZorbiGraph>&& graph) {
    snn::Placer placer(placement_grid_cols, placement_grid_rows, snn::core_grid_type::plain);
    placer.init_logger("logs");
    try {
        std::vector<std::pair<size_t, size_t>> ports;
        ports.reserve(grid_ports_.size());
        for (const auto& port : grid_ports_) ports.emplace_back(port.first_col, port.width);
        placer.place(std::move(*graph), snn::length_ports_gen(ports));
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Caught exception during placement: ") + error.what());
    }
    auto result = placer.save_to_config();
    inference_ = std::make_unique<snn::ZorbiInferenceGM>();
    inference_->loadConfig(std::move(result));
}

void ZorbiBackend::_step() {
    auto& bus = get_message_bus();
    auto& endpoint = get_message_endpoint();
    bus.route_messages();
    endpoint.receive_all_messages(std::chrono::milliseconds(0));

    std::vector<size_t> input_ids;
    for (const size_t position : input_projections_) {
        const core::UID& projection_uid = uid_of(projections_[position]);
        for (const auto& message :
             endpoint.unload_messages<core::messaging::SpikeMessage>(projection_uid)) {
            const core::UID& fed =
                channel_projections_.at(static_cast<std::string>(message.header_.sender_uid_));
            const auto table = input_id_tables_.find(fed);
            for (const uint32_t neuron : message.neuron_indexes_) {
                const size_t id = table != input_id_tables_.end() && neuron < table->second.size()
                                      ? table->second[neuron]
                                      : no_input_id;
                if (id == no_input_id) {
                    SPDLOG_ERROR("Can't find input neuron {}:{} for recived SpikeMessage.", fed,
                                 neuron);
                    continue;
                }
                input_ids.push_back(id);
            }
        }
    }
    inference_->postSpikes(input_ids);
    inference_->step();
    const core::Step step = gad_step();

    std::vector<size_t> output_ids;
    inference_->reciveSpikes(output_ids);
    // Neuron indexes that fired, by position in output_populations_.
    std::vector<std::vector<uint32_t>> fired(output_populations_.size());
    for (const size_t id : output_ids) {
        if (id >= output_neuron_table_.size() ||
            output_neuron_table_[id].population == no_output_population) {
            throw std::runtime_error(
                "Can't find output spike corresponding to recived spike from Zorbi.");
        }
        const OutputNeuron& neuron = output_neuron_table_[id];
        fired[neuron.population].push_back(neuron.neuron);
    }
    for (size_t i = 0; i < fired.size(); ++i) {
        if (fired[i].empty()) continue;
        const core::UID& population = uid_of(populations_[output_populations_[i]]);
        endpoint.send_message(core::messaging::SpikeMessage{
            core::messaging::MessageHeader{population, step}, std::move(fired[i])});
    }
    bus.route_messages();
}

}  // namespace ryn::backends::zorbi
