#pragma once

#include <boost/python.hpp>

#include <ryn/core/population.h>
#include <ryn/core/projection.h>
#include <ryn/neuron-traits/all_traits.h>
#include <ryn/synapse-traits/all_traits.h>

#include "core/aligned_conversion_storage.h"
#include "core/record_converters.h"

// Both the core module and the base-framework module make these registrations at import, so
// that either finds the record and variant conversions whichever was imported first.
namespace ryn::python_framework {

namespace detail {

template <class NeuronType>
void register_population_converters() {
    register_direct_converter<neuron_traits::neuron_parameters<NeuronType>>();
    boost::python::implicitly_convertible<core::Population<NeuronType>,
                                          core::AllPopulationsVariant>();
}

template <class SynapseType>
void register_projection_converters() {
    register_direct_converter<synapse_traits::synapse_parameters<SynapseType>>();
    boost::python::implicitly_convertible<core::Projection<SynapseType>,
                                          core::AllProjectionsVariant>();
}

}  // namespace detail

// A population object stands wherever a population variant is expected; the variant holds a copy.
// The resource-STDP ZorbiLIF alternative has no Python class and so no conversion.
inline void instance_populations_converters() {
    using namespace neuron_traits;
    detail::register_population_converters<DUDAVENeuron>();
    detail::register_population_converters<SynapticResourceSTDPNeuron<DUDAVENeuron>>();
    detail::register_population_converters<ZorbiLIF>();
}

// A projection object stands wherever a projection variant is expected; the variant holds a copy.
inline void instance_projections_converters() {
    using namespace synapse_traits;
    detail::register_projection_converters<DeltaSynapse>();
    detail::register_projection_converters<STDP<STDPAdditiveRule, DeltaSynapse>>();
    detail::register_projection_converters<STDP<STDPSynapticResourceRule, DeltaSynapse>>();
}

}  // namespace ryn::python_framework
