#pragma once

#include <ryn/core/backend.h>
#include <ryn/core/population.h>
#include <ryn/core/projection.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "loaded_projection.h"
#include "synapse_table.h"
#include "zorbi_lif_rule.h"

namespace ryn::backends::cpu {

// Runs ZorbiLIF populations and delta-synapse projections on the calling thread, in real-valued
// arithmetic. Input spikes sent at step s act in step s (after delay - 1 more steps); a spike of
// a neuron in step s acts on its targets in step s + delay. Every output population (tagged
// "io_type" output, as the model loader tags those its output channels read) that spiked sends
// one spike message per step, stamped with the advanced step counter; other populations send
// nothing, as on the Zorbi plug-in.
class CpuBackend : public core::Backend {
public:
    using SupportedPopulationVariant = std::variant<
        core::Population<neuron_traits::ZorbiLIF>,
        core::Population<neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::ZorbiLIF>>>;
    // Loaded projections are kept as LoadedProjection, built once from these types.
    using SupportedProjectionVariant =
        std::variant<core::Projection<synapse_traits::DeltaSynapse>,
                     core::Projection<synapse_traits::STDP<synapse_traits::STDPSynapticResourceRule,
                                                           synapse_traits::DeltaSynapse>>>;

    static std::shared_ptr<core::Backend> create();

    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override;
    std::vector<std::string> get_supported_synapses() const override;
    std::vector<size_t> get_supported_population_indexes() const override { return {0, 1}; }
    std::vector<size_t> get_supported_projection_indexes() const override { return {0, 1}; }

    // Each load replaces the whole set; an unsupported type throws "Type is not supported." and
    // keeps the elements before it. Populations are copied; projections are turned into their
    // run form at once, so the caller can release them. Loading and removal un-initialise the
    // backend, so that the next start runs the new network.
    void load_all_projections(const std::vector<core::AllProjectionsVariant>& projections) override;
    void load_all_populations(const std::vector<core::AllPopulationsVariant>& populations) override;
    void remove_projections(const std::vector<core::UID>& uids) override;
    void remove_populations(const std::vector<core::UID>& uids) override;

    // The backend runs on the calling thread and offers no devices to select.
    std::vector<std::unique_ptr<core::Device>> get_devices() const override { return {}; }

    // Learning is not supported: the learning variants run as their plain forms.
    void stop_learning() override {}
    void start_learning() override {}

    // Checks the loaded network (std::invalid_argument naming the entity and the value) and
    // builds the neuron arrays and synapse tables from it.
    void _init() override;
    void _step() override;
    DataRanges get_network_data() const override { return {}; }

private:
    struct PopulationRange {
        core::UID uid;
        uint32_t first_neuron;
        uint32_t size;
        // Its spikes are sent.
        bool output;
    };

    struct InputProjection {
        core::UID uid;
        SynapseTable synapses;
    };

    void apply_input_spikes(float* const* rows);
    void send_spikes(const std::vector<uint32_t>& spiking_neurons, core::Step send_time);

    std::vector<SupportedPopulationVariant> populations_;
    std::vector<LoadedProjection> projections_;

    // Built by _init, over all neurons of all populations in loading order.
    std::vector<PopulationRange> population_ranges_;
    std::vector<ZorbiLifParameters> neurons_;
    std::vector<float> potentials_;
    std::vector<InputProjection> input_projections_;
    SynapseTable recurrent_synapses_;
    // Input pending for the coming steps: row (step mod rows) holds, per neuron, the weights that
    // act in that step. No rows: no completed _init, and _step refuses.
    std::vector<float> pending_input_;
    size_t pending_rows_ = 0;
    // Per-step scratch, kept to avoid allocating in every step: the start of each pending row
    // from this step on, and the neurons that spiked.
    std::vector<float*> rows_;
    std::vector<uint32_t> spiking_neurons_;
};

}  // namespace ryn::backends::cpu
