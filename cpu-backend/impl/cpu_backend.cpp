/*
 * Runs the loaded network on the calling thread, in three stages. Loading keeps populations as
 * copies and turns projections into their run form at once. _init checks both and lays every
 * neuron of every population side by side in flat arrays, with synapse tables keyed by global
 * neuron index. _step advances all neurons once: input messages, filed under each input
 * projection's UID, and the weights of earlier spikes are added into a ring of pending-input rows,
 * and output populations send their spikes as messages. Every load or removal calls _uninit, and
 * _step refuses until an _init has run to its end.
 */
#include "cpu_backend.h"

#include <fmt/format.h>
#include <ryn/neuron-traits/all_traits.h>
#include <ryn/synapse-traits/all_traits.h>

#include <algorithm>
#include <any>
#include <boost/mp11/algorithm.hpp>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace ryn::backends::cpu {

namespace {

using core::messaging::SpikeMessage;

// Hands the supported alternatives to `keep` in order; the first other one stops the load.
template <class Supported, class Source, class Keep>
void load_supported(const std::vector<Source>& source, Keep keep) {
    // Alternatives are handed over one by one, so when one is unsupported, those before it have
    // already been kept; the callers clear their vector first, so nothing of an earlier load
    // survives.
    for (const Source& entity : source) {
        std::visit(
            [&keep](const auto& alternative) {
                using Alternative = std::decay_t<decltype(alternative)>;
                // Decided at compile time for each alternative, so `keep` is only instantiated for
                // types listed in Supported and needs an overload or constructor for exactly
                // those.
                if constexpr (boost::mp11::mp_contains<Supported, Alternative>::value) {
                    keep(alternative);
                } else {
                    throw std::runtime_error("Type is not supported.");
                }
            },
            entity);
    }
}

// Tagged "io_type" output, as the model loader tags the populations that its output channels
// read. Looked up in a copy: a look-up inserts a missing tag, and the stored tags stay as they are.
bool is_output_population(const core::TagMap& stored) {
    core::TagMap tags = stored;
    // An untagged population is never an output, and the look-up below is skipped.
    if (tags.empty()) {
        return false;
    }
    const std::any& io_type = tags.get_tag(core::tags::io_type_tag);
    // A tag holding any type other than IOType counts as not output; testing the type first keeps
    // the value any_cast from throwing.
    return io_type.type() == typeid(core::tags::IOType) &&
           std::any_cast<core::tags::IOType>(io_type) == core::tags::IOType::output;
}

// The UID of a loaded population, whichever alternative the variant holds; remove_by_uid uses this
// for populations and the overload below for projections.
template <class Variant>
const core::UID& uid_of(const Variant& entity) {
    return std::visit(
        [](const auto& alternative) -> const core::UID& { return alternative.get_uid(); }, entity);
}

const core::UID& uid_of(const LoadedProjection& projection) {
    return projection.uid;
}

// Removes the first entity with each UID, un-initialising the backend once per removal.
template <class Entity>
void remove_by_uid(std::vector<Entity>& entities, const std::vector<core::UID>& uids,
                   core::Backend& backend) {
    // A UID that matches nothing is skipped without un-initialising. A UID listed twice removes
    // two entities if two carry it.
    for (const core::UID& uid : uids) {
        const auto found =
            std::find_if(entities.begin(), entities.end(),
                         [&uid](const Entity& entity) { return uid_of(entity) == uid; });
        if (found != entities.end()) {
            entities.erase(found);
            // The network changed, so the next start must rebuild the tables from the remaining
            // set.
            backend._uninit();
        }
    }
}

}  // namespace

// The factory that plugin_entry.cpp exports as create_ryn_backend; each call makes a new backend.
std::shared_ptr<core::Backend> CpuBackend::create() {
    return std::make_shared<CpuBackend>();
}

std::vector<std::string> CpuBackend::get_supported_neurons() const {
    // Names are taken from the traits' name tuples; the tests expect ZorbiLIF and
    // SynapticResourceSTDPZorbiLIFNeuron, the two alternatives of SupportedPopulationVariant.
    return {std::get<2>(neuron_traits::neurons_names), std::get<3>(neuron_traits::neurons_names)};
}

std::vector<std::string> CpuBackend::get_supported_synapses() const {
    return {std::get<0>(synapse_traits::synapses_names),
            std::get<2>(synapse_traits::synapses_names)};
}

void CpuBackend::load_all_projections(const std::vector<core::AllProjectionsVariant>& projections) {
    // Un-initialised before anything is cleared, so a load that throws partway also leaves the
    // backend needing a new start.
    _uninit();
    projections_.clear();
    projections_.reserve(projections.size());
    // Each supported projection is converted at once, so afterwards nothing refers to the caller's
    // synapse list.
    load_supported<SupportedProjectionVariant>(projections, [this](const auto& projection) {
        projections_.push_back(load_projection(projection));
    });
}

void CpuBackend::load_all_populations(const std::vector<core::AllPopulationsVariant>& populations) {
    _uninit();
    populations_.clear();
    populations_.reserve(populations.size());
    // Populations are stored whole; their neurons are read out only in _init.
    load_supported<SupportedPopulationVariant>(
        populations, [this](const auto& population) { populations_.emplace_back(population); });
}

void CpuBackend::remove_projections(const std::vector<core::UID>& uids) {
    remove_by_uid(projections_, uids, *this);
}

// Projections that name a removed population stay loaded; the next _init refuses them as "not
// loaded".
void CpuBackend::remove_populations(const std::vector<core::UID>& uids) {
    remove_by_uid(populations_, uids, *this);
}

// Works in two passes. Populations come first: each gets a PopulationRange giving its first global
// neuron index. Projections follow: they are checked against those ranges and rewritten with
// global indexes. Example: populations of 3 and 2 neurons start at 0 and 3, so a synapse 1 → 0
// from the first to the second becomes 1 → 3. The pending-input ring is sized last.
void CpuBackend::_init() {
    // Until the tables below are complete the backend is not initialised, whatever the last
    // _init built.
    pending_rows_ = 0;
    // Cleared, not appended to, so an _init that follows an earlier one rebuilds from nothing.
    population_ranges_.clear();
    neurons_.clear();
    potentials_.clear();
    input_projections_.clear();

    // Maps a UID to its index in population_ranges_. It catches duplicates here and resolves
    // projection ends below.
    std::unordered_map<core::UID, size_t, core::uid_hash> population_positions;
    for (const SupportedPopulationVariant& population : populations_) {
        std::visit(
            [&](const auto& alternative) {
                const core::UID& uid = alternative.get_uid();
                if (!population_positions.emplace(uid, population_ranges_.size()).second) {
                    throw std::invalid_argument(fmt::format("population {} is loaded twice", uid));
                }
                // Neuron indexes are kept as uint32_t in ranges, synapse targets and spike lists.
                // The total is checked before anything is added, so the casts below cannot
                // truncate.
                if (neurons_.size() + alternative.size() > std::numeric_limits<uint32_t>::max()) {
                    throw std::invalid_argument(
                        fmt::format("population {} takes the network beyond {} neurons", uid,
                                    std::numeric_limits<uint32_t>::max()));
                }
                population_ranges_.push_back({uid, static_cast<uint32_t>(neurons_.size()),
                                              static_cast<uint32_t>(alternative.size()),
                                              is_output_population(alternative.get_tags())});
                // Neurons are appended in loading order, so each population occupies a contiguous
                // block starting at first_neuron.
                for (size_t i = 0; i < alternative.size(); ++i) {
                    const auto& record = alternative[i];
                    // A NaN or infinite start potential is refused here; weights are checked in
                    // the same way when a projection is loaded.
                    if (!std::isfinite(record.potential_)) {
                        throw std::invalid_argument(
                            fmt::format("neuron {} of population {} has potential {}", i, uid,
                                        record.potential_));
                    }
                    neurons_.emplace_back(record);
                    // Potentials are kept apart from the read-only parameters because they are the
                    // per-neuron state that _step rewrites.
                    potentials_.push_back(record.potential_);
                }
            },
            population);
    }
    // The returned reference stays valid, because population_ranges_ gets no more elements for the
    // rest of _init.
    const auto population_of = [&](const core::UID& projection, const core::UID& population,
                                   const char* role) -> const PopulationRange& {
        const auto found = population_positions.find(population);
        if (found == population_positions.end()) {
            throw std::invalid_argument(
                fmt::format("projection {} has {} population {}, which is not loaded", projection,
                            role, population));
        }
        return population_ranges_[found->second];
    };

    std::vector<std::pair<uint64_t, SynapseTarget>> recurrent;
    std::unordered_map<core::UID, size_t, core::uid_hash> projection_positions;
    uint32_t longest_delay = 1;
    for (const LoadedProjection& projection : projections_) {
        const core::UID& uid = projection.uid;
        // Refuses a projection UID that is loaded twice.
        if (!projection_positions.emplace(uid, projection_positions.size()).second) {
            throw std::invalid_argument(fmt::format("projection {} is loaded twice", uid));
        }
        const PopulationRange& target = population_of(uid, projection.postsynaptic, "postsynaptic");
        // An input projection has no presynaptic population to resolve; its sources are input
        // lines.
        const PopulationRange* source =
            projection.input ? nullptr : &population_of(uid, projection.presynaptic, "presynaptic");
        // The stored synapse fault is raised only after both ends have resolved, so a missing
        // population is reported first. It also comes before longest_delay is taken, so an
        // out-of-range delay never sizes the ring.
        if (!projection.fault.empty()) {
            throw std::invalid_argument(projection.fault);
        }
        const auto check_reach = [&uid](const std::optional<NeuronReach>& reach,
                                        const PopulationRange& population, const char* role) {
            // `largest` is the highest index any synapse names, and index == size is already out
            // of range. Example: a 2-neuron population named with neuron 2 gives "out of range
            // 0..1". The bound is printed as int64_t, so an empty population shows -1 rather than
            // a wrapped unsigned value.
            if (reach && reach->largest >= population.size) {
                throw std::invalid_argument(fmt::format(
                    "synapse {} of projection {} names {} neuron {}, out of range 0..{}",
                    reach->synapse, uid, role, reach->largest,
                    static_cast<int64_t>(population.size) - 1));
            }
        };
        check_reach(projection.postsynaptic_reach, target, "postsynaptic");
        // Only recurrent projections have a presynaptic range. Input lines are not bounded; a line
        // without synapses adds nothing at run time.
        if (source != nullptr) {
            check_reach(projection.presynaptic_reach, *source, "presynaptic");
        }
        longest_delay = std::max(longest_delay, projection.longest_delay);
        if (projection.input) {
            // Keeps input lines as sources and moves the targets to global neuron indexes. Each
            // input projection gets its own table because each is fed by its own messages.
            input_projections_.push_back({uid, projection.synapses.shifted(target.first_neuron)});
        } else {
            // Synapses of every recurrent projection go into one table keyed by global presynaptic
            // index, because a spiking neuron's synapses may lie in several projections. Within
            // one source, projection order and then synapse order are kept.
            projection.synapses.for_each([&](uint64_t pre, const SynapseTarget& synapse) {
                recurrent.emplace_back(source->first_neuron + pre,
                                       SynapseTarget{target.first_neuron + synapse.neuron,
                                                     synapse.weight, synapse.delay});
            });
        }
    }
    recurrent_synapses_ = SynapseTable(recurrent);

    // An input synapse acts delay - 1 steps after its spike arrives, a neuron's synapse delay
    // steps after the neuron spiked: rows for offsets 0..longest_delay.
    const size_t rows = static_cast<size_t>(longest_delay) + 1;
    // Stored row by row: row r of neuron n is at r * neurons + n. All rows start at zero, so
    // nothing is pending at the first step.
    pending_input_.assign(rows * neurons_.size(), 0.0F);
    rows_.assign(rows, nullptr);
    // Set last, so only an _init that gets this far lets _step run.
    pending_rows_ = rows;
}

void CpuBackend::_step() {
    // Zero means no _init has completed, or the last one threw. The step counter is left as it is.
    if (pending_rows_ == 0) {
        throw std::logic_error(
            fmt::format("CPU backend {} is not initialised: _step needs a completed _init (start "
                        "the backend first).",
                        get_uid()));
    }
    core::MessageBus& bus = get_message_bus();
    // Input sent by channels since the last step is routed and then received without waiting, so
    // apply_input_spikes sees it in this step.
    bus.route_messages();
    get_message_endpoint().receive_all_messages(std::chrono::milliseconds{0});

    const core::Step step = get_step();
    const size_t neuron_count = neurons_.size();
    for (size_t offset = 0; offset < pending_rows_; ++offset) {
        // Maps each offset from this step to a ring row. Example: with 3 rows at step 4, offset 0
        // is row 1, offset 1 is row 2 and offset 2 is row 0; row 1 acts now and comes back as
        // offset 0 at step 7.
        rows_[offset] = pending_input_.data() + ((step + offset) % pending_rows_) * neuron_count;
    }
    apply_input_spikes(rows_.data());

    // The row that acts in this step, filled by earlier steps and by the input just applied.
    float* const current = rows_[0];
    spiking_neurons_.clear();
    // The ascending loop leaves spiking_neurons_ sorted, which the lower_bound walk in send_spikes
    // needs.
    for (uint32_t neuron = 0; neuron < neuron_count; ++neuron) {
        if (update_zorbi_lif(potentials_[neuron], current[neuron], neurons_[neuron])) {
            spiking_neurons_.push_back(neuron);
        }
        // Cleared right after use: in the next step this row becomes offset rows - 1 and must
        // start empty.
        current[neuron] = 0.0F;
    }
    // Recurrent weights are added only after every neuron has updated, so a spike never reaches
    // another neuron within the same step. Delays lie in 1..longest_delay, which keeps the row
    // inside 1..rows - 1.
    for (const uint32_t neuron : spiking_neurons_) {
        for (const SynapseTarget& synapse : recurrent_synapses_.find(neuron)) {
            rows_[synapse.delay][synapse.neuron] += synapse.weight;
        }
    }

    // Spikes are stamped with gad_step(); the tests observe the step number plus 1.
    send_spikes(spiking_neurons_, gad_step());
    // Routes the spike messages just sent, so subscribers have them once the step returns.
    bus.route_messages();
}

// Adds every received input spike's weights into the pending rows. A synapse of delay d lands in
// rows[d - 1], so delay 1 acts in this very step. The message's send time plays no part: input
// counts from the step in which it is applied.
void CpuBackend::apply_input_spikes(float* const* rows) {
    core::MessageEndpoint& endpoint = get_message_endpoint();
    for (const InputProjection& projection : input_projections_) {
        // Messages are read under the input projection's UID, where the backend's subscription for
        // that projection files them.
        for (const SpikeMessage& message : endpoint.unload_messages<SpikeMessage>(projection.uid)) {
            // A repeated line acts once per occurrence.
            for (const uint32_t line : message.neuron_indexes_) {
                // A line without synapses in this projection gives an empty span and adds nothing.
                for (const SynapseTarget& synapse : projection.synapses.find(line)) {
                    rows[synapse.delay - 1][synapse.neuron] += synapse.weight;
                }
            }
        }
    }
}

// Splits the sorted global spike list into one run per population, walking the ranges in neuron
// order with one lower_bound each. Example: ranges [0,3) and [3,5) with spikes {1, 3, 4}: the
// first run is {1}, the second {3, 4}, sent as local indexes {0, 1}.
void CpuBackend::send_spikes(const std::vector<uint32_t>& spiking_neurons, core::Step send_time) {
    core::MessageEndpoint& endpoint = get_message_endpoint();
    auto next = spiking_neurons.begin();
    for (const PopulationRange& population : population_ranges_) {
        // The first spike at or past this population's end. Spikes before `next` belong to earlier
        // populations.
        const auto end = std::lower_bound(next, spiking_neurons.end(),
                                          population.first_neuron + population.size);
        if (!population.output) {
            // A non-output population's spikes are skipped, but the iterator still moves past
            // them.
            next = end;
        } else if (next != end) {
            core::messaging::SpikeData indexes;
            indexes.reserve(static_cast<size_t>(end - next));
            for (; next != end; ++next) {
                indexes.push_back(*next - population.first_neuron);
            }
            endpoint.send_message(SpikeMessage{{population.uid, send_time}, std::move(indexes)});
        }
    }
}

}  // namespace ryn::backends::cpu
