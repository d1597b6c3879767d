#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/mp11/algorithm.hpp>
#include <boost/mp11/list.hpp>

#include <ryn/core/backend.h>
#include <ryn/core/population.h>
#include <ryn/core/projection.h>
#include <ryn/core/tag.h>
#include <ryn/core/uid.h>
#include <ryn/devices/zorbi/devices.h>
#include <ryn/neuron-traits/all_traits.h>
#include <ryn/synapse-traits/all_traits.h>

namespace snn {
class ZorbiGraph;
class ZorbiInference;
}  // namespace snn

namespace ryn::backends::zorbi {

// The backend that places a network onto a grid of Zorbi cores and runs it on the processor's
// golden model, one tick per step. It accepts ZorbiLIF populations (plain and resource-STDP)
// and delta-synapse projections (plain and synaptic-resource-STDP) and does no learning.
class alignas(64) ZorbiBackend : public core::Backend {
public:
    using SupportedNeurons =
        boost::mp11::mp_list<neuron_traits::ZorbiLIF,
                             neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::ZorbiLIF>>;
    using SupportedSynapses =
        boost::mp11::mp_list<synapse_traits::DeltaSynapse,
                             synapse_traits::STDP<synapse_traits::STDPSynapticResourceRule,
                                                  synapse_traits::DeltaSynapse>>;
    using SupportedPopulations = boost::mp11::mp_transform<core::Population, SupportedNeurons>;
    using SupportedProjections = boost::mp11::mp_transform<core::Projection, SupportedSynapses>;
    using SupportedPopulationVariant = boost::mp11::mp_rename<SupportedPopulations, std::variant>;
    using SupportedProjectionVariant = boost::mp11::mp_rename<SupportedProjections, std::variant>;

    // Hash of (entity UID, neuron index) keys.
    struct pair_uid_hash {
        size_t operator()(const std::pair<core::UID, size_t>& key) const;
    };

    static std::shared_ptr<core::Backend> create();

    ~ZorbiBackend() override;

    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override;
    std::vector<std::string> get_supported_synapses() const override;
    std::vector<size_t> get_supported_population_indexes() const override { return {0, 1}; }
    std::vector<size_t> get_supported_projection_indexes() const override { return {0, 1}; }

    void load_all_projections(const std::vector<core::AllProjectionsVariant>& projections) override;
    void load_all_populations(const std::vector<core::AllPopulationsVariant>& populations) override;
    void load_populations(const std::vector<SupportedPopulationVariant>& populations);
    void load_projections(const std::vector<SupportedProjectionVariant>& projections);
    void remove_projections(const std::vector<core::UID>& uids) override;
    void remove_populations(const std::vector<core::UID>& uids) override;

    std::vector<std::unique_ptr<core::Device>> get_devices() const override;
    void select_devices(const std::set<core::UID>& uids) override;
    void select_device(std::unique_ptr<core::Device>&& device) override;

    void stop_learning() override {}
    void start_learning() override {}

    void _init() override;
    void _step() override;

    DataRanges get_network_data() const override { return {}; }

    // Conversion of the loaded network into the placement graph, in the order _init runs it.
    void check_grid_ports() const;
    void separate_populations();
    void separate_projections();
    // The synapse's weight as a 16-bit integer and its delay; (0, 0) for a synapse that is not
    // excitatory.
    std::pair<int16_t, uint32_t> verify_synapse_parameters(
        const synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>& parameters,
        const core::UID& projection_uid) const;
    void convert_ryn_to_zorbi_hidden_neurons(const std::unique_ptr<snn::ZorbiGraph>& graph);
    void convert_input_proj_to_zorbi_graph(const std::unique_ptr<snn::ZorbiGraph>& graph);
    void convert_hidden_proj_to_zorbi_graph(const std::unique_ptr<snn::ZorbiGraph>& graph);
    void convert_output_to_zorbi_graph(const std::unique_ptr<snn::ZorbiGraph>& graph);

    // Debugging aids.
    std::string tag_to_string(const core::tags::IOType& type) const;
    void print_graph(std::ostream& stream);
    std::vector<SupportedPopulationVariant>::const_iterator get_out_population_by_uid(
        core::UID uid) const;

protected:
    ZorbiBackend() = default;

private:
    // Tests read the backend's state through this.
    friend struct ZorbiBackendInspector;

    // Places the graph on the fixed 16x16 grid and loads the result into a new engine.
    void place_graph(std::unique_ptr<snn::ZorbiGraph>&& graph);
    // Drops the engine, the position vectors, the identifier maps and the step tables, so that
    // _step refuses until the next _init has completed.
    void discard_placement();
    // Fills the step tables from the identifier maps.
    void build_step_tables();
    // Refuses `projection` (std::invalid_argument naming it and the population) when
    // `population`, its presynaptic or postsynaptic one, is not loaded.
    void check_projection_population(const core::UID& projection, const core::UID& population,
                                     bool presynaptic) const;
    // The hidden vertex of neuron `index` of `population`, an end of synapse `synapse` of
    // `projection`. An index beyond a loaded population is refused; the nil presynaptic UID of
    // an untagged projection, which names no population, is logged, and the synapse is skipped.
    std::optional<size_t> synapse_end_vertex(const core::UID& projection, size_t synapse,
                                             const core::UID& population, size_t index,
                                             bool presynaptic);
    // The (weight, delay) of the edge of synapse `synapse` of `projection`, checked; empty for a
    // synapse that gets no edge.
    std::optional<std::pair<int16_t, uint32_t>> synapse_edge(
        const synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>& parameters,
        const core::UID& projection, size_t synapse);
    // Keeps why the first skipped synapse was skipped, for the error of a network of which no
    // synapse reaches the placement graph.
    void note_skipped_synapse(const std::function<std::string()>& reason);

    // The first selected device; fails unless it is a Zorbi device.
    const devices::zorbi::Zorbi& first_selected_zorbi() const;
    void take_grid_of(const devices::zorbi::Zorbi& device);

    std::vector<SupportedPopulationVariant> populations_;
    std::vector<SupportedProjectionVariant> projections_;
    std::vector<size_t> output_populations_;
    std::vector<size_t> hidden_populations_;
    std::vector<size_t> input_projections_;
    std::vector<size_t> hidden_projections_;
    // Input channel UID text -> the input projections it feeds, in the order of
    // input_projections_: a model may bind one channel to several projections.
    std::unordered_map<std::string, std::vector<core::UID>> channel_projections_;
    // (input projection, presynaptic index) -> (input spike vertex, input spike identifier).
    std::unordered_map<std::pair<core::UID, size_t>, std::pair<size_t, size_t>, pair_uid_hash>
        input_spike_ids_;
    // (population, neuron index) -> hidden vertex.
    std::unordered_map<std::pair<core::UID, size_t>, size_t, pair_uid_hash> hidden_vertices_;
    // Output spike identifier -> (population, neuron index).
    std::unordered_map<size_t, std::pair<core::UID, size_t>> output_spike_neurons_;
    // Built by _init for _step, which reads the loaded network through them only: a later load
    // may change the network, but the engine keeps running the placed one. The UIDs of the input
    // projections, in the order of input_projections_, and of the output populations, in the
    // order of output_populations_.
    std::vector<core::UID> input_projection_uids_;
    std::vector<core::UID> output_population_uids_;
    // Output spike identifier -> position in output_population_uids_ (no_output_population when
    // the identifier has no neuron) and neuron index.
    struct OutputNeuron {
        uint32_t population;
        uint32_t neuron;
    };
    static constexpr uint32_t no_output_population = static_cast<uint32_t>(-1);
    std::vector<OutputNeuron> output_neuron_table_;
    // Why the first skipped synapse of the conversion was skipped; empty when none was.
    std::string skipped_synapse_;
    size_t grid_rows_ = 16;
    size_t grid_cols_ = 16;
    std::vector<devices::zorbi::Port> grid_ports_;
    std::unique_ptr<snn::ZorbiInference> inference_;
};

}  // namespace ryn::backends::zorbi
