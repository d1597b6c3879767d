/*
 * Gives tests a core::Backend that stores what the loader hands it and whose step routes the bus's
 * queued messages and then calls gad_step, with no network simulated. A test can set
 * refuse_projections before loading to make load_all_projections fail. Afterwards it can read
 * learning_switches, populations_ and projections_ to see what reached the backend.
 */
#pragma once

#include <ryn/core/backend.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ryn::framework::testing {

// A backend that keeps what it is given and steps without a network: the loader's and the
// executor's side of the contract, seen from inside a backend.
class RecordingBackend : public core::Backend {
public:
    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override { return {}; }
    std::vector<std::string> get_supported_synapses() const override { return {}; }
    std::vector<size_t> get_supported_population_indexes() const override { return {}; }
    std::vector<size_t> get_supported_projection_indexes() const override { return {}; }
    void load_all_projections(
        const std::vector<core::AllProjectionsVariant>& projections) override {
        // The throw comes before the assignment, so a refused load leaves projections_ as it was.
        if (refuse_projections) throw std::runtime_error("Type is not supported.");
        projections_ = projections;
    }
    void load_all_populations(
        const std::vector<core::AllPopulationsVariant>& populations) override {
        populations_ = populations;
    }
    void remove_projections(const std::vector<core::UID>&) override {}
    void remove_populations(const std::vector<core::UID>&) override {}
    std::vector<std::unique_ptr<core::Device>> get_devices() const override { return {}; }
    // Both switches count into the same field, so a test sees how many calls reached the backend,
    // not which ones.
    void stop_learning() override { ++learning_switches; }
    void start_learning() override { ++learning_switches; }
    void _init() override {}
    void _step() override {
        // Messages queued on the bus are routed in every step, even when nothing was loaded.
        get_message_bus().route_messages();
        gad_step();
    }
    DataRanges get_network_data() const override { return {}; }

    bool refuse_projections = false;
    int learning_switches = 0;
    std::vector<core::AllPopulationsVariant> populations_;
    std::vector<core::AllProjectionsVariant> projections_;
};

}  // namespace ryn::framework::testing
