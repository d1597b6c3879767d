#include <ryn/backends/zorbi/backend.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ryn/core/log_to_standard_error.h>
#include <ryn/meta/load_from_container.h>
#include <ryn/meta/type_names.h>
#include <snn/inference.h>

namespace ryn::backends::zorbi {

namespace {

// The plug-in keeps a logger registry of its own; its default logger writes to standard error,
// so that a host whose standard output is a protocol is not disturbed.
const bool plugin_logger_installed = [] {
    core::log_to_standard_error();
    return true;
}();

// Erases the first entity with each UID and calls `removed` after each erasure.
template <typename Entities>
void remove_by_uids(Entities& entities, const std::vector<core::UID>& uids,
                    const std::function<void()>& removed) {
    for (const auto& uid : uids) {
        auto found = std::find_if(entities.begin(), entities.end(), [&uid](const auto& entity) {
            return std::visit([&uid](const auto& e) { return e.get_uid() == uid; }, entity);
        });
        if (found == entities.end()) continue;
        entities.erase(found);
        removed();
    }
}

// The chip keeps a potential as a signed 16-bit value, at most 32767.
constexpr uint16_t chip_potential_max = 32767;

// Refuses (std::invalid_argument) the first neuron of the population whose thresholds or reset
// value the chip cannot hold with their meaning; any other value acts as the record says.
template <typename Population>
void check_chip_holds_records(const Population& population) {
    for (size_t index = 0; index < population.size(); ++index) {
        const auto& neuron = population[index];
        const auto refuse = [&](const char* field, uint16_t value, const std::string& why) {
            throw std::invalid_argument(
                fmt::format("neuron {} of population {} has {} {}, out of range 0..{}: {}", index,
                            population.get_uid(), field, value, chip_potential_max, why));
        };
        if (neuron.activation_threshold_ > chip_potential_max) {
            refuse("activation_threshold_", neuron.activation_threshold_,
                   "the chip compares it with a signed 16-bit potential, which never reaches it, "
                   "so the neuron would never spike");
        }
        if (neuron.negative_activation_threshold_ > chip_potential_max) {
            refuse("negative_activation_threshold_", neuron.negative_activation_threshold_,
                   "the chip compares its negative with a signed 16-bit potential, which never "
                   "falls below it, so the threshold would never act");
        }
        if (neuron.potential_reset_value_ > chip_potential_max) {
            refuse("potential_reset_value_", neuron.potential_reset_value_,
                   fmt::format("the chip keeps a potential as a signed 16-bit value, so it would "
                               "hold {} instead",
                               static_cast<int16_t>(neuron.potential_reset_value_)));
        }
    }
}

}  // namespace

std::shared_ptr<core::Backend> ZorbiBackend::create() {
    struct make_shared_enabler : ZorbiBackend {};
    return std::make_shared<make_shared_enabler>();
}

ZorbiBackend::~ZorbiBackend() = default;

size_t ZorbiBackend::pair_uid_hash::operator()(const std::pair<core::UID, size_t>& key) const {
    uint64_t x = core::uid_hash{}(key.first) + 0x9e3779b9ULL + key.second;
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 32;
    x *= 0xe9846af9b1a615dULL;
    x ^= x >> 28;
    return x;
}

std::vector<std::string> ZorbiBackend::get_supported_neurons() const {
    return meta::get_supported_type_names<neuron_traits::AllNeurons, SupportedNeurons>(
        neuron_traits::neurons_names);
}

std::vector<std::string> ZorbiBackend::get_supported_synapses() const {
    return meta::get_supported_type_names<synapse_traits::AllSynapses, SupportedSynapses>(
        synapse_traits::synapses_names);
}

void ZorbiBackend::load_all_populations(
    const std::vector<core::AllPopulationsVariant>& populations) {
    SPDLOG_WARN("Loading populations [{}]", populations.size());
    meta::load_from_container<SupportedPopulations>(populations, populations_);
    // A record the chip cannot hold is refused here rather than at the first start; as for a
    // refused type, the populations before the refused one stay loaded.
    for (auto loaded = populations_.begin(); loaded != populations_.end(); ++loaded) {
        try {
            std::visit([](const auto& population) { check_chip_holds_records(population); },
                       *loaded);
        } catch (const std::invalid_argument&) {
            populations_.erase(loaded, populations_.end());
            throw;
        }
    }
    SPDLOG_WARN("All populations loaded [{}]", populations_.size());
}

void ZorbiBackend::load_all_projections(
    const std::vector<core::AllProjectionsVariant>& projections) {
    SPDLOG_WARN("Loading projections [{}]", projections.size());
    meta::load_from_container<SupportedProjections>(projections, projections_);
    SPDLOG_WARN("All projections loaded [{}]", projections_.size());
}

void ZorbiBackend::load_populations(const std::vector<SupportedPopulationVariant>& populations) {
    populations_ = populations;
}

void ZorbiBackend::load_projections(const std::vector<SupportedProjectionVariant>& projections) {
    projections_ = projections;
}

// The engine, the position vectors and the step tables describe a network that no longer is;
// they go, so that _step refuses until the next _init.
void ZorbiBackend::remove_populations(const std::vector<core::UID>& uids) {
    remove_by_uids(populations_, uids, [this] {
        discard_placement();
        _uninit();
    });
}

void ZorbiBackend::remove_projections(const std::vector<core::UID>& uids) {
    remove_by_uids(projections_, uids, [this] {
        discard_placement();
        _uninit();
    });
}

}  // namespace ryn::backends::zorbi
