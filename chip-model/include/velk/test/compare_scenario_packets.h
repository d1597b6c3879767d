#pragma once

#include <cstddef>
#include <cstdint>

#include <quorl/file_log.h>
#include <velk/core_adr.h>
#include <velk/nnhw/port.h>
#include <velk/packets.h>

namespace velk::test {

struct CompareScenarioPacketsResult {
    int64_t first_spikes_unmatched = 0;
    int64_t second_spikes_unmatched = 0;
    int64_t first_states_unmatched = 0;
    int64_t second_states_unmatched = 0;
    int64_t first_count = 0;
    int64_t second_count = 0;
    int64_t total_unmatched = 0;
    bool equal = false;
};

// A spike with the core it is addressed to; equal when axon, delivery tick, sign and core are.
struct AddressedSpike {
    Chip2ChipSpike packet;
    CoreAdr adr;
};
bool operator==(const AddressedSpike& a, const AddressedSpike& b);

// A neuron state with its core; equal when value, neuron and core are.
struct AddressedNeuronState {
    Chip2ChipNeuronState packet;
    CoreAdr adr;
};
bool operator==(const AddressedNeuronState& a, const AddressedNeuronState& b);

// True when the two lists hold the same spikes and neuron states in any order and every packet
// names a port of the list and is a spike or a neuron state. The log sink and the two names take
// no part; `result` is filled when not null.
bool CompareScenarioPackets(quorl::FileLog* log, const char* first_name, const char* second_name,
                            const ScenarioPacket* first, std::size_t first_count,
                            const ScenarioPacket* second, std::size_t second_count,
                            const nnhw::Port* ports, std::size_t port_count, nnhw::PortDir dir,
                            CompareScenarioPacketsResult* result);

}  // namespace velk::test
