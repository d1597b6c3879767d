#pragma once

#include <cstddef>
#include <cstdint>

#include <velk/gm_core.h>
#include <velk/test/gm_sim.h>

// The neuron update written literally, axon by axon over all 512 entries of the slot, as the
// oracle against which the core's active-axon path is compared. Packets are emitted through
// the core's own operations, so routing and delivery are shared.
namespace velk::literal {

bool NeuronTick(GmCore::GmNeuron& neuron, const uint8_t* slot);
void ProcessNeuron(GmCore& core, std::size_t neuron);
void Tick(GmCore& core);
// One grid tick with every core updated by the literal path.
void Tick(test::GmSim& sim);

}  // namespace velk::literal
