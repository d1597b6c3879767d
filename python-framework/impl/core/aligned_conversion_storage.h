#pragma once

#include <boost/python/detail/referent_storage.hpp>

#include <ryn/core/population.h>
#include <ryn/core/projection.h>

// The binding library builds converted arguments in storage aligned for fundamental types only,
// while populations and projections (and so their variants) need 64-byte alignment. These
// specialisations give such arguments storage of their own alignment. Every file that converts a
// population, a projection or a variant from Python includes this header first, so that all
// agree on the layout of the conversion storage.
namespace boost::python::detail {

template <class T>
struct over_aligned_referent_storage {
    struct type {
        alignas(T) char bytes[sizeof(T)];
    };
};

template <>
struct referent_storage<ryn::core::AllPopulationsVariant&>
    : over_aligned_referent_storage<ryn::core::AllPopulationsVariant> {};
template <>
struct referent_storage<const ryn::core::AllPopulationsVariant&>
    : over_aligned_referent_storage<ryn::core::AllPopulationsVariant> {};
template <>
struct referent_storage<ryn::core::AllProjectionsVariant&>
    : over_aligned_referent_storage<ryn::core::AllProjectionsVariant> {};
template <>
struct referent_storage<const ryn::core::AllProjectionsVariant&>
    : over_aligned_referent_storage<ryn::core::AllProjectionsVariant> {};

template <class NeuronType>
struct referent_storage<ryn::core::Population<NeuronType>&>
    : over_aligned_referent_storage<ryn::core::Population<NeuronType>> {};
template <class NeuronType>
struct referent_storage<const ryn::core::Population<NeuronType>&>
    : over_aligned_referent_storage<ryn::core::Population<NeuronType>> {};

template <class SynapseType>
struct referent_storage<ryn::core::Projection<SynapseType>&>
    : over_aligned_referent_storage<ryn::core::Projection<SynapseType>> {};
template <class SynapseType>
struct referent_storage<const ryn::core::Projection<SynapseType>&>
    : over_aligned_referent_storage<ryn::core::Projection<SynapseType>> {};

}  // namespace boost::python::detail
