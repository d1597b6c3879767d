/*
 * Turns a caller's projection into a LoadedProjection in one pass over its synapses. It decides
 * whether the projection is fed by an input channel and records the first synapse the backend
 * cannot run, the longest delay and the largest neuron index named on each side. It then builds
 * the synapse table grouped by presynaptic index. Checks that need the populations are left to
 * _init, which reads the recorded reach and fault. The two public overloads cover the two
 * supported projection types with one template.
 */
#include "loaded_projection.h"

#include <fmt/format.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <tuple>
#include <typeinfo>
#include <utility>

namespace ryn::backends::cpu {

namespace {

// Input when the presynaptic UID converts to false, or when tagged io_type input; a tag of another
// type or value leaves the projection recurrent.
template <class Projection>
bool is_input_projection(const Projection& projection) {
    if (!projection.get_presynaptic()) {
        return true;
    }
    // Looked up in a copy: a look-up inserts a missing tag, and the caller's projection stays
    // as it is.
    core::TagMap tags = projection.get_tags();
    if (tags.empty()) {
        return false;
    }
    const std::any& io_type = tags.get_tag(core::tags::io_type_tag);
    return io_type.type() == typeid(core::tags::IOType) &&
           std::any_cast<core::tags::IOType>(io_type) == core::tags::IOType::input;
}

template <class Record>
std::string synapse_fault(const Record& record, size_t number, const core::UID& projection) {
    // The checks run in this order and the first failure wins, so a synapse with a NaN weight and
    // delay 0 is reported for its weight.
    if (!std::isfinite(record.weight_)) {
        return fmt::format("synapse {} of projection {} has weight {}", number, projection,
                           record.weight_);
    }
    // Delay 0 has no row: input uses rows[delay - 1], and recurrent weights are added after the
    // current row is consumed. The upper bound caps the ring at max_delay + 1 rows.
    if (record.delay_ < 1 || record.delay_ > max_delay) {
        return fmt::format("synapse {} of projection {} has delay {}, out of range 1..{}", number,
                           projection, record.delay_, max_delay);
    }
    if (record.output_type_ != synapse_traits::OutputType::EXCITATORY) {
        return fmt::format(
            "synapse {} of projection {} has output type {}; only excitatory (0) synapses are "
            "supported",
            number, projection, static_cast<int>(record.output_type_));
    }
    return {};
}

void reach(std::optional<NeuronReach>& reach, size_t neuron, size_t synapse) {
    // Strict > keeps the first of several synapses naming the same largest index. Example:
    // postsynaptic indexes 4, 7, 7 give largest 7 from synapse 1.
    if (!reach || neuron > reach->largest) {
        reach = NeuronReach{neuron, synapse};
    }
}

template <class Projection>
LoadedProjection load(const Projection& projection) {
    LoadedProjection loaded(projection.get_uid(), projection.get_presynaptic(),
                            projection.get_postsynaptic(), is_input_projection(projection));
    // The loop goes on past a fault, so longest_delay and both reaches cover every synapse; only
    // the first fault's text is kept.
    for (size_t number = 0; number < projection.size(); ++number) {
        const auto& [record, pre, post] = projection[number];
        if (loaded.fault.empty()) {
            loaded.fault = synapse_fault(record, number, loaded.uid);
        }
        // Taken even from a faulty synapse; _init throws the fault before it reads longest_delay.
        loaded.longest_delay = std::max(loaded.longest_delay, record.delay_);
        reach(loaded.presynaptic_reach, pre, number);
        reach(loaded.postsynaptic_reach, post, number);
    }
    // A neuron index beyond 32 bits is out of every population's range, which the start reports
    // before these targets are used.
    loaded.synapses = SynapseTable::from_numbered(projection.size(), [&projection](size_t i) {
        const auto& [record, pre, post] = projection[i];
        return std::pair<uint64_t, SynapseTarget>{
            pre, {static_cast<uint32_t>(post), record.weight_, record.delay_}};
    });
    return loaded;
}

}  // namespace

LoadedProjection load_projection(const core::Projection<synapse_traits::DeltaSynapse>& projection) {
    return load(projection);
}

LoadedProjection load_projection(
    const core::Projection<synapse_traits::STDP<synapse_traits::STDPSynapticResourceRule,
                                                synapse_traits::DeltaSynapse>>& projection) {
    return load(projection);
}

}  // namespace ryn::backends::cpu
