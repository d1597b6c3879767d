/*
 * Defines the population constructors. Each sets the UID and an empty tag map, then fills the
 * population through add_neurons with the given generator and count.
 */
#include <ryn/core/population.h>

#include <spdlog/spdlog.h>

namespace ryn::core {

// Delegates with a default-constructed UID.
template <class NeuronType>
Population<NeuronType>::Population(NeuronGenerator generator, size_t neurons_count)
    : Population(UID(), std::move(generator), neurons_count) {}

template <class NeuronType>
Population<NeuronType>::Population(const UID uid, NeuronGenerator generator, size_t neurons_count)
    : base_{uid, {}} {
    SPDLOG_DEBUG("Creating population with UID = {} and number of neurons = {}...", base_.uid_,
                 neurons_count);
    add_neurons(generator, neurons_count);
}

// Code built elsewhere calls the constructors from the library.
template class Population<neuron_traits::DUDAVENeuron>;
template class Population<neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::DUDAVENeuron>>;
template class Population<neuron_traits::ZorbiLIF>;
template class Population<neuron_traits::SynapticResourceSTDPNeuron<neuron_traits::ZorbiLIF>>;

}  // namespace ryn::core
