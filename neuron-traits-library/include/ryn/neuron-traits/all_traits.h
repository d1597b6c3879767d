#pragma once

#include <tuple>

#include <boost/mp11/list.hpp>

#include <ryn/neuron-traits/dudave_neuron.h>
#include <ryn/neuron-traits/synaptic_resource_stdp_neuron.h>
#include <ryn/neuron-traits/zorbi_lif_neuron.h>

namespace ryn::neuron_traits {

// The order of this list is the order of the population variant's alternatives.
using AllNeurons = boost::mp11::mp_list<DUDAVENeuron, SynapticResourceSTDPNeuron<DUDAVENeuron>,
                                        ZorbiLIF, SynapticResourceSTDPNeuron<ZorbiLIF>>;

// Element i names model i of AllNeurons.
inline constexpr std::tuple<const char*, const char*, const char*, const char*> neurons_names{
    "DUDAVENeuron", "SynapticResourceSTDPDUDAVENeuron", "ZorbiLIF",
    "SynapticResourceSTDPZorbiLIFNeuron"};

}  // namespace ryn::neuron_traits
