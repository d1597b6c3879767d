// Order-free comparison of two packet scenarios by the spikes and neuron states they deliver.

#include <velk/test/compare_scenario_packets.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::test {

namespace {

// One side of a comparison: packets with their absolute addresses, grouped by kind. valid turns
// false once any packet could not be placed.
struct Split {
    std::vector<AddressedSpike> spikes;
    std::vector<AddressedNeuronState> states;
    bool valid = true;
};

// Each packet's port, dx, dy and line are turned into an absolute address, so that packets
// entering through different ports compare by where they land.
Split SplitPackets(const ScenarioPacket* packets, std::size_t count, const nnhw::Port* ports,
                   std::size_t port_count, nnhw::PortDir dir) {
    Split split;
    for (std::size_t i = 0; i < count; ++i) {
        const ScenarioPacket& entry = packets[i];
        const Chip2ChipPacket::Type type = entry.packet.GetType();
        // A packet whose port index lies outside the port table, or whose type is neither spike
        // nor neuron state, is skipped. It is not counted as unmatched, but it makes the whole
        // comparison unequal.
        if (entry.port() >= port_count ||
            (type != Chip2ChipPacket::Type::Spike && type != Chip2ChipPacket::Type::Ns)) {
            split.valid = false;
            continue;
        }
        const nnhw::Port& port = ports[entry.port()];
        const auto line = static_cast<unsigned char>(entry.packet.line());
        if (type == Chip2ChipPacket::Type::Spike) {
            const Chip2ChipSpike spike(entry.packet);
            split.spikes.push_back(
                {spike, nnhw::ConvertToAbsAdr(port, spike.dx(), spike.dy(), line, dir)});
        } else {
            const Chip2ChipNeuronState state(entry.packet);
            split.states.push_back(
                {state, nnhw::ConvertToAbsAdr(port, state.dx(), state.dy(), line, dir)});
        }
    }
    return split;
}

// Matches every first-list item with the first equal unmatched second-list item; returns the
// unmatched counts of both lists.
template <typename Item>
std::pair<int64_t, int64_t> Unmatched(const std::vector<Item>& first,
                                      const std::vector<Item>& second) {
    // Greedy matching, quadratic in the list sizes. Example: first {A, A, B} and second {A, C}.
    // The first A takes second[0], the second A and B find nothing, so first has 2 unmatched; C
    // was never used, so second has 1. The result is {2, 1}.
    std::vector<bool> used(second.size(), false);
    int64_t first_unmatched = 0;
    for (const Item& item : first) {
        bool found = false;
        for (std::size_t j = 0; j < second.size() && !found; ++j) {
            if (!used[j] && second[j] == item) {
                used[j] = true;
                found = true;
            }
        }
        if (!found) ++first_unmatched;
    }
    int64_t second_unmatched = 0;
    for (bool taken : used) second_unmatched += taken ? 0 : 1;
    return {first_unmatched, second_unmatched};
}

}  // namespace

// Spikes are equal when axon, dt, sign and absolute address all match; no other packet field takes
// part.
bool operator==(const AddressedSpike& a, const AddressedSpike& b) {
    return a.packet.axon() == b.packet.axon() && a.packet.dt() == b.packet.dt() &&
           a.packet.sign() == b.packet.sign() && a.adr == b.adr;
}

// Neuron states are equal when state value, neuron and absolute address match.
bool operator==(const AddressedNeuronState& a, const AddressedNeuronState& b) {
    return a.packet.ns() == b.packet.ns() && a.packet.neuron() == b.packet.neuron() &&
           a.adr == b.adr;
}

bool CompareScenarioPackets(quorl::FileLog*, const char*, const char*, const ScenarioPacket* first,
                            std::size_t first_count, const ScenarioPacket* second,
                            std::size_t second_count, const nnhw::Port* ports,
                            std::size_t port_count, nnhw::PortDir dir,
                            CompareScenarioPacketsResult* result) {
    const Split a = SplitPackets(first, first_count, ports, port_count, dir);
    const Split b = SplitPackets(second, second_count, ports, port_count, dir);
    const auto [first_spikes, second_spikes] = Unmatched(a.spikes, b.spikes);
    const auto [first_states, second_states] = Unmatched(a.states, b.states);
    // total counts only the unmatched spikes and states of both sides. Equality also needs both
    // sides valid, so a skipped packet fails the comparison even when total is 0.
    const int64_t total = first_spikes + second_spikes + first_states + second_states;
    const bool equal = total == 0 && a.valid && b.valid;
    // result is optional. Its packet counts are the raw input counts and include skipped packets.
    if (result != nullptr) {
        *result = {first_spikes,
                   second_spikes,
                   first_states,
                   second_states,
                   static_cast<int64_t>(first_count),
                   static_cast<int64_t>(second_count),
                   total,
                   equal};
    }
    return equal;
}

}  // namespace velk::test
