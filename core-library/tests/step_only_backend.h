#pragma once

#include <ryn/core/backend.h>

#include <memory>
#include <string>
#include <vector>

namespace ryn::core::testing {

// A backend without a network whose step only advances the counter, for tests and benchmarks of
// what the base class does around the step.
class StepOnlyBackend : public Backend {
public:
    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override { return {}; }
    std::vector<std::string> get_supported_synapses() const override { return {}; }
    std::vector<std::size_t> get_supported_population_indexes() const override { return {}; }
    std::vector<std::size_t> get_supported_projection_indexes() const override { return {}; }
    void load_all_projections(const std::vector<AllProjectionsVariant>&) override {}
    void load_all_populations(const std::vector<AllPopulationsVariant>&) override {}
    void remove_projections(const std::vector<UID>&) override {}
    void remove_populations(const std::vector<UID>&) override {}
    std::vector<std::unique_ptr<Device>> get_devices() const override { return {}; }
    void stop_learning() override {}
    void start_learning() override {}
    void _init() override {}
    void _step() override { gad_step(); }
    DataRanges get_network_data() const override { return {}; }
};

}  // namespace ryn::core::testing
