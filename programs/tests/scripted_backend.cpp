// A test plug-in that ignores its input: at its first step it sends, as its first population, the
// spike messages that the environment variable RYN_SCRIPTED_SPIKES names, with the send times
// given there. The script is "time:index,index,...;time:..." (an empty index list is allowed).
// It lets the tests present the programs with output that no conforming backend produces.

#include <ryn/core/backend.h>

#include <boost/dll/alias.hpp>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace ryn;

std::vector<core::messaging::SpikeMessage> read_script(const core::UID& sender) {
    std::vector<core::messaging::SpikeMessage> messages;
    const char* text = std::getenv("RYN_SCRIPTED_SPIKES");
    std::istringstream entries(text == nullptr ? "" : text);
    for (std::string entry; std::getline(entries, entry, ';');) {
        const size_t colon = entry.find(':');
        core::messaging::SpikeMessage message{{sender, std::stoull(entry.substr(0, colon))}, {}};
        std::istringstream indexes(entry.substr(colon + 1));
        for (std::string index; std::getline(indexes, index, ',');) {
            message.neuron_indexes_.push_back(static_cast<uint32_t>(std::stoul(index)));
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

class ScriptedBackend : public core::Backend {
public:
    static std::shared_ptr<core::Backend> create() { return std::make_shared<ScriptedBackend>(); }

    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override { return {}; }
    std::vector<std::string> get_supported_synapses() const override { return {}; }
    std::vector<size_t> get_supported_population_indexes() const override { return {}; }
    std::vector<size_t> get_supported_projection_indexes() const override { return {}; }
    void load_all_projections(const std::vector<core::AllProjectionsVariant>&) override {}
    void load_all_populations(
        const std::vector<core::AllPopulationsVariant>& populations) override {
        std::visit([this](const auto& population) { output_ = population.get_uid(); },
                   populations.front());
    }
    void remove_projections(const std::vector<core::UID>&) override {}
    void remove_populations(const std::vector<core::UID>&) override {}
    std::vector<std::unique_ptr<core::Device>> get_devices() const override { return {}; }
    void stop_learning() override {}
    void start_learning() override {}
    void _init() override {}
    void _step() override {
        if (gad_step() == 1) {
            for (const auto& message : read_script(output_)) {
                get_message_endpoint().send_message(message);
            }
        }
        get_message_bus().route_messages();
    }
    DataRanges get_network_data() const override { return {}; }

private:
    core::UID output_{false};
};

}  // namespace

BOOST_DLL_ALIAS(ScriptedBackend::create, create_ryn_backend)
