#pragma once

namespace ryn::neuron_traits {

// A neuron model is a tag type that is never defined; it selects its per-neuron record through a
// specialisation of this template.
template <class NeuronType>
struct neuron_parameters;

}  // namespace ryn::neuron_traits
