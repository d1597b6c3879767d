// Checks of the loaded network and its conversion into the placement graph.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <unordered_map>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <ryn/backends/zorbi/backend.h>
#include <ryn/core/messaging/spike_message.h>
#include <snn/zorbi_graph.h>

#include "placement_grid.h"

namespace ryn::backends::zorbi {

namespace {

using core::tags::IOType;

// An entity without tags counts as hidden without its tag being read.
bool has_io_type(core::TagMap& tags, IOType type) {
    // Untagged populations and projections thus count as hidden, and get_tag is called only on a
    // non-empty map.
    return !tags.empty() && tags.get_tag<IOType>(core::tags::io_type_tag) == type;
}

template <typename Neuron>
snn::TestVertex vertex_of(const neuron_traits::neuron_parameters<Neuron>& neuron) {
    // Copies the five flags and four parameters one to one; the neuron's initial potential_ is not
    // carried over, which convert_ryn_to_zorbi_hidden_neurons warns about.
    snn::TestVertex vertex{};
    vertex.flags.is_diff = neuron.is_diff_;
    vertex.flags.is_reset = neuron.is_reset_;
    vertex.flags.leak_rev = neuron.leak_rev_;
    vertex.flags.saturate = neuron.saturate_;
    vertex.flags.do_not_save = neuron.do_not_save_;
    vertex.params.leak = neuron.potential_leak_;
    vertex.params.ath = neuron.activation_threshold_;
    vertex.params.bth = neuron.negative_activation_threshold_;
    vertex.params.reset_value = neuron.potential_reset_value_;
    return vertex;
}

const char* end_name(bool presynaptic) { return presynaptic ? "presynaptic" : "postsynaptic"; }

// The delta-synapse part of either supported synapse record.
const synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>& delta_part(
    const synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>& parameters) {
    // Returns its argument by reference, so no record is copied; a record derived from the
    // delta-synapse parameters converts to that base at the call.
    return parameters;
}

}  // namespace

// Validates the grid taken from the selected device before any conversion; each failure throws
// runtime_error, so _init stops with no engine.
void ZorbiBackend::check_grid_ports() const {
    if (grid_cols_ == 0 || grid_rows_ == 0) {
        throw std::runtime_error(
            "Columns and rows of Zorbi core grid must be greater than zero. Call\n"
            "load_core_grid_params for Zorbi_GM device before _init.");
    }
    if (grid_ports_.empty()) {
        throw std::runtime_error("No Zorbi grid ports were specified. Can't initialize backend.");
    }
    for (size_t n = 0; n < grid_ports_.size(); ++n) {
        const auto& port = grid_ports_[n];
        // Ports occupy the half-open range [first_col, first_col + width); with 4 columns,
        // first_col 0 width 4 ends at 4 and passes, while first_col 1 width 4 ends at 5 and is
        // refused.
        if (port.first_col + port.width > grid_cols_) {
            SPDLOG_ERROR("Port {} end on col {}. But max col in cofig is {}", n,
                         port.first_col + port.width, grid_cols_ - 1);
            throw std::runtime_error(
                "Grid port passed to backend is out of core grid.\nCan't initialize backend");
        }
        // Each pair is compared once, the later port against the earlier.
        for (size_t m = n + 1; m < grid_ports_.size(); ++m) {
            const auto& other = grid_ports_[m];
            // Half-open overlap test: ports at [0,4) and [4,8) touch but do not intersect, since 4
            // < 4 fails.
            if (port.first_col < other.first_col + other.width &&
                other.first_col < port.first_col + port.width) {
                SPDLOG_ERROR("Port {} and port {} are intersect!", n, m);
                throw std::runtime_error(
                    "Grid ports passed to backend are itersect! Can't initialize backend.");
            }
        }
        // Side 0 is the only accepted side; the error text calls it north.
        if (port.side != 0) {
            throw std::runtime_error(
                "Only ports located from the north side of the grid\n are currently supported. "
                "Can't initialize backend.");
        }
    }
}

// Records positions in populations_, not UIDs; a population tagged input counts as hidden, since
// only the output tag is tested.
void ZorbiBackend::separate_populations() {
    for (size_t position = 0; position < populations_.size(); ++position) {
        auto& tags = std::visit([](auto& p) -> core::TagMap& { return p.get_tags(); },
                                populations_[position]);
        (has_io_type(tags, IOType::output) ? output_populations_ : hidden_populations_)
            .push_back(position);
    }
}

void ZorbiBackend::separate_projections() {
    for (size_t position = 0; position < projections_.size(); ++position) {
        const bool is_input = std::visit(
            [](auto& p) {
                // A tagged projection is input when tagged input or when its presynaptic UID is
                // nil; an untagged one is hidden even with a nil presynaptic UID.
                return !p.get_tags().empty() &&
                       (has_io_type(p.get_tags(), IOType::input) || !p.get_presynaptic());
            },
            projections_[position]);
        (is_input ? input_projections_ : hidden_projections_).push_back(position);
    }
}

// Returns weight and delay for a placeable synapse and {0, 0} for a non-excitatory one, and throws
// for values the grid cannot realise; synapse_edge treats a zero weight as a skip.
std::pair<int16_t, uint32_t> ZorbiBackend::verify_synapse_parameters(
    const synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>& parameters,
    const core::UID& projection_uid) const {
    // NaN is tested first because comparing fabs of NaN with 255 gives false, so the range test
    // below would let it through.
    if (std::isnan(parameters.weight_)) {
        throw std::runtime_error(fmt::format(
            "Weight nan of a synapse in projection with uid: {} is not a number; a synapse weight "
            "must lie within -255..255.",
            projection_uid));
    }
    // A magnitude of exactly 255 passes.
    if (std::fabs(parameters.weight_) > 255.0F) {
        throw std::runtime_error("Find weight > 255 in proj with uid: " +
                                 static_cast<std::string>(projection_uid));
    }
    if (parameters.output_type_ != synapse_traits::OutputType::EXCITATORY) {
        SPDLOG_ERROR("Find non EXCITATORY synapse in projection with uid: {}.", projection_uid);
        // Returned before the delay checks, so a non-excitatory synapse's delay is never checked.
        return {0, 0};
    }
    // The cast truncates toward zero: 0.7 gives 0, -3.9 gives -3, 254.9 gives 254.
    const auto weight = static_cast<int16_t>(parameters.weight_);
    // A zero weight only warns here and still goes through the delay checks below.
    if (weight == 0) {
        SPDLOG_WARN(
            "Find zero weight synapse in projection with uid: {}. no need to connect with zero "
            "weight.",
            projection_uid);
    }
    if (parameters.delay_ == 0) {
        throw std::runtime_error("dt <= 0 in projection with uid: " +
                                 static_cast<std::string>(projection_uid));
    }
    // Refused here, before the placer would build the relay neurons of such a delay.
    if (parameters.delay_ > placement_grid::max_delay) {
        throw std::runtime_error(fmt::format(
            "Delay {} of a synapse in projection with uid: {} is longer than {}, the longest delay "
            "that the {}x{} core grid can realise (one relay neuron for every {} steps, {} neurons "
            "in all).",
            parameters.delay_, projection_uid, placement_grid::max_delay, placement_grid::rows,
            placement_grid::cols, placement_grid::relay_ticks, placement_grid::neurons));
    }
    // The delay is returned as given; callers pass delay - 1 to the graph.
    return {weight, parameters.delay_};
}

void ZorbiBackend::convert_ryn_to_zorbi_hidden_neurons(
    const std::unique_ptr<snn::ZorbiGraph>& graph) {
    // Every neuron of every population, output ones included, becomes a hidden vertex keyed by
    // (population UID, index); the projection and output conversions find their vertices through
    // this map.
    for (const auto& variant : populations_) {
        std::visit(
            [&](const auto& population) {
                for (size_t index = 0; index < population.size(); ++index) {
                    const auto& neuron = population[index];
                    // The warning repeats for each such neuron.
                    if (neuron.potential_ != 0.0F) {
                        SPDLOG_WARN(
                            "Find an ZorbiLIF neuron with non-zero initial potential_ value. This "
                            "value will be ignored in current\n version of ZorbiBackend.");
                    }
                    hidden_vertices_[{population.get_uid(), index}] =
                        graph->add_hidden_vertex(vertex_of(neuron));
                }
            },
            variant);
    }
}

// Refuses a projection end that names a population not in populations_; it does not check neuron
// indexes, which synapse_end_vertex does per synapse.
void ZorbiBackend::check_projection_population(const core::UID& projection,
                                               const core::UID& population,
                                               bool presynaptic) const {
    if (get_out_population_by_uid(population) == populations_.end()) {
        throw std::invalid_argument(
            fmt::format("projection {} has {} population {}, which is not loaded", projection,
                        end_name(presynaptic), population));
    }
}

// Returns the vertex for a known neuron, throws when the population is loaded but the index is
// past its size, and returns nullopt, noting the skip, when the population is not loaded.
std::optional<size_t> ZorbiBackend::synapse_end_vertex(const core::UID& projection, size_t synapse,
                                                       const core::UID& population, size_t index,
                                                       bool presynaptic) {
    const auto found = hidden_vertices_.find({population, index});
    if (found != hidden_vertices_.end()) return found->second;
    const auto loaded = get_out_population_by_uid(population);
    if (loaded != populations_.end()) {
        const size_t size = std::visit([](const auto& p) { return p.size(); }, *loaded);
        throw std::invalid_argument(fmt::format(
            "synapse {} of projection {} names {} neuron {}, out of range: population {} has {} "
            "neurons",
            synapse, projection, end_name(presynaptic), index, population, size));
    }
    // Given the population checks made before the synapses, this is reached, for example, by the
    // nil presynaptic UID of an untagged projection.
    SPDLOG_ERROR("Can't found {} population neuron: population {} population_index {}",
                 presynaptic ? "source" : "target", population, index);
    note_skipped_synapse([&] {
        return fmt::format(
            "synapse {} of projection {} names {} population {}, which is not loaded", synapse,
            projection, end_name(presynaptic), population);
    });
    return std::nullopt;
}

void ZorbiBackend::note_skipped_synapse(const std::function<std::string()>& reason) {
    // Only the first reason is kept, and the lambda is called only then, so later skips cost no
    // formatting.
    if (skipped_synapse_.empty()) skipped_synapse_ = reason();
}

std::optional<std::pair<int16_t, uint32_t>> ZorbiBackend::synapse_edge(
    const synapse_traits::synapse_parameters<synapse_traits::DeltaSynapse>& parameters,
    const core::UID& projection, size_t synapse) {
    const auto [weight, delay] = verify_synapse_parameters(parameters, projection);
    // A weight of 0 stands both for a non-excitatory synapse and for one that truncated to 0; the
    // output type tells the two reasons apart.
    if (weight != 0) return std::pair{weight, delay};
    note_skipped_synapse([&] {
        if (parameters.output_type_ != synapse_traits::OutputType::EXCITATORY) {
            return fmt::format(
                "synapse {} of projection {} has output type {}; only excitatory (0) synapses are "
                "placed",
                synapse, projection, static_cast<int>(parameters.output_type_));
        }
        return fmt::format(
            "synapse {} of projection {} has weight {}, which truncates to 0; a placed synapse "
            "needs a weight of magnitude 1..255",
            synapse, projection, parameters.weight_);
    });
    return std::nullopt;
}

void ZorbiBackend::convert_input_proj_to_zorbi_graph(
    const std::unique_ptr<snn::ZorbiGraph>& graph) {
    // Each input projection needs a loaded postsynaptic population and, once subscribed, exactly
    // one sending channel.
    for (const size_t position : input_projections_) {
        std::visit(
            [&](const auto& projection) {
                const auto& uid = projection.get_uid();
                check_projection_population(uid, projection.get_postsynaptic(), false);
                const auto* subscription =
                    get_message_endpoint().find_subscription<core::messaging::SpikeMessage>(uid);
                // Without a channel no spike can reach the projection: it is left out.
                if (subscription == nullptr) {
                    SPDLOG_WARN("Input projection with UID: {}, isn't connected to any input channel",
                                uid);
                    return;
                }
                const auto& senders = subscription->get_senders();
                if (senders.empty()) throw std::logic_error("Can't have reciver with no senders.");
                if (senders.size() > 1) {
                    throw std::runtime_error(
                        "Can't have input projection linked to more than one input channel for "
                        "Zorbi Backend.");
                }
                // _step uses this map to check that a message's sender was bound to the projection
                // whose subscription it reached; one channel may feed several projections.
                channel_projections_[static_cast<std::string>(*senders.begin())].push_back(uid);
                size_t synapse = 0;
                for (const auto& [parameters, pre, post] : projection) {
                    const size_t number = synapse++;
                    // One input vertex per (projection, presynaptic index), created on first use
                    // and shared by later synapses with the same index; for example, synapses from
                    // 3 to 0 and from 3 to 1 share one.
                    auto source = input_spike_ids_.find({uid, pre});
                    if (source == input_spike_ids_.end()) {
                        const auto [vertex, id] = graph->add_input_spike_vertex();
                        source = input_spike_ids_.emplace(std::pair{uid, pre},
                                                          std::pair<size_t, size_t>{vertex, id})
                                     .first;
                    }
                    const auto target = synapse_end_vertex(uid, number,
                                                           projection.get_postsynaptic(), post,
                                                           false);
                    // A skipped target leaves the source's input vertex in place, already created
                    // above.
                    if (!target) continue;
                    if (const auto edge = synapse_edge(delta_part(parameters), uid, number)) {
                        // The graph takes the delay less one: a delay of 1 becomes 0 and a delay
                        // of 5 becomes 4; verify_synapse_parameters has already refused 0.
                        graph->connect_via_spike(source->second.first, *target, true, edge->first,
                                                 edge->second - 1);
                    }
                }
            },
            projections_[position]);
    }
}

void ZorbiBackend::convert_hidden_proj_to_zorbi_graph(
    const std::unique_ptr<snn::ZorbiGraph>& graph) {
    for (const size_t position : hidden_projections_) {
        std::visit(
            [&](const auto& projection) {
                const auto& uid = projection.get_uid();
                check_projection_population(uid, projection.get_postsynaptic(), false);
                // The nil UID of an untagged projection names no population: its synapses are
                // skipped below, each with its line.
                if (projection.get_presynaptic()) {
                    check_projection_population(uid, projection.get_presynaptic(), true);
                }
                size_t synapse = 0;
                for (const auto& [parameters, pre, post] : projection) {
                    const size_t number = synapse++;
                    // The source is looked up before the target, so a synapse with both ends
                    // missing notes only its presynaptic end.
                    const auto source = synapse_end_vertex(uid, number,
                                                           projection.get_presynaptic(), pre, true);
                    if (!source) continue;
                    const auto target = synapse_end_vertex(uid, number,
                                                           projection.get_postsynaptic(), post,
                                                           false);
                    if (!target) continue;
                    if (const auto edge = synapse_edge(delta_part(parameters), uid, number)) {
                        graph->connect_via_spike(*source, *target, true, edge->first,
                                                 edge->second - 1);
                    }
                }
            },
            projections_[position]);
    }
}

void ZorbiBackend::convert_output_to_zorbi_graph(const std::unique_ptr<snn::ZorbiGraph>& graph) {
    for (const size_t position : output_populations_) {
        std::visit(
            [&](const auto& population) {
                for (size_t index = 0; index < population.size(); ++index) {
                    // Output neurons already have hidden vertices from
                    // convert_ryn_to_zorbi_hidden_neurons; this adds an output spike to each and
                    // maps the returned spike id to (population UID, index) for build_step_tables.
                    const size_t vertex = hidden_vertices_.at({population.get_uid(), index});
                    output_spike_neurons_[graph->spike_from_vertex_to_output(vertex, true)] = {
                        population.get_uid(), index};
                }
            },
            populations_[position]);
    }
}

// Any IO type other than input and output is shown as hidden.
std::string ZorbiBackend::tag_to_string(const core::tags::IOType& type) const {
    switch (type) {
        case IOType::input:
            return "input";
        case IOType::output:
            return "output";
        default:
            return "hidden";
    }
}

void ZorbiBackend::print_graph(std::ostream& stream) {
    // Follows has_io_type's rule: an untagged entity shows as hidden without its tag being read.
    const auto tag_text = [this](core::TagMap& tags) {
        return tags.empty() ? std::string("hidden")
                            : tag_to_string(tags.get_tag<IOType>(core::tags::io_type_tag));
    };
    stream << "============ RYN Graph ==============\n"
           << "Projections:\n";
    for (auto& variant : projections_) {
        std::visit(
            [&](auto& projection) {
                const auto tag = tag_text(projection.get_tags());
                // Prints each synapse with its presynaptic and postsynaptic neuron indexes, not
                // population UIDs; as_const selects the const iteration.
                for (const auto& [parameters, pre, post] : std::as_const(projection)) {
                    const auto& delta = delta_part(parameters);
                    stream << "Projection (" << tag << ") from " << pre << " to " << post
                           << " with params weight " << delta.weight_ << " delay " << delta.delay_
                           << '\n';
                }
            },
            variant);
    }
    stream << "\nNeurons\n";
    for (auto& variant : populations_) {
        std::visit(
            [&](auto& population) {
                const auto tag = tag_text(population.get_tags());
                for (const auto& neuron : std::as_const(population)) {
                    // int{} prints each flag as a number rather than through the flag's own stream
                    // output.
                    stream << "Neuron(" << tag << ") diff: " << int{neuron.is_diff_}
                           << " reset: " << int{neuron.is_reset_}
                           << " leak_rev: " << int{neuron.leak_rev_}
                           << " saturate: " << int{neuron.saturate_}
                           << " do_not_save: " << int{neuron.do_not_save_} << '\n';
                }
            },
            variant);
    }
    stream << "================ RYN graph end =================\n";
}

std::vector<ZorbiBackend::SupportedPopulationVariant>::const_iterator
ZorbiBackend::get_out_population_by_uid(core::UID uid) const {
    // Linear search returning the first population with the UID, or populations_.end() when none
    // has it.
    return std::find_if(populations_.begin(), populations_.end(), [&uid](const auto& variant) {
        return std::visit([&uid](const auto& p) { return p.get_uid() == uid; }, variant);
    });
}

}  // namespace ryn::backends::zorbi
