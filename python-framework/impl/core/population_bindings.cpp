/*
 * Exposes three neuron population types to Python, each as a class whose instances are held by a
 * shared pointer. The constructors and add_neurons wrap the Python callable in a proxy that the
 * core library calls with neuron indexes. They pass the neuron count through with_neuron_count,
 * which turns a count too large for a vector, or a failed allocation, into a Python ValueError or
 * MemoryError. Indexing returns element references built from the shared pointer, and iteration
 * uses an IndexedIterator class registered inside each population class. export_populations
 * registers the population converters once all three classes exist.
 */
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <boost/python.hpp>

#include <ryn/core/population.h>
#include <ryn/core/uid.h>
#include <ryn/neuron-traits/all_traits.h>

#include "core/aligned_conversion_storage.h"
#include "core/argument_checks.h"
#include "core/core_exports.h"
#include "core/element_index.h"
#include "core/element_reference.h"
#include "core/indexed_iterator.h"
#include "core/make_handler.h"
#include "core/python_iterable.h"
#include "core/variant_converters.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::Population;
using ryn::core::UID;

// Turns a Python neuron generator into the core library's; it lives only while the binding call
// that made it runs, as the core library keeps no copy of its generator.
template <class ElemParametersType>
class PopulationGeneratorProxy {
public:
    // The proxy keeps only a reference to gen_func, so the object passed in must outlive the
    // proxy. require_callable refuses a non-callable here, before the core library reserves memory
    // or calls anything.
    explicit PopulationGeneratorProxy(const bp::object& gen_func) : gen_func_(gen_func) {
        require_callable(gen_func);
    }

    // None from Python becomes an empty optional. Any other result must convert to the neuron
    // parameters type, or the extraction raises and the Python error propagates out of the core
    // call.
    std::optional<ElemParametersType> operator()(size_t index) const {
        const bp::object result = gen_func_(index);
        if (result.is_none()) {
            return std::nullopt;
        }
        return bp::extract<ElemParametersType>(result)();
    }

private:
    // Because this is a reference, each wrapper below builds the proxy from its own parameter and
    // uses it only within that call.
    const bp::object& gen_func_;
};

template <class NeuronType>
using Generator = PopulationGeneratorProxy<typename Population<NeuronType>::NeuronParameters>;

// The core library reserves room for `count` neurons before it calls the generator; a count that
// no population can hold, or that does not fit in memory, is refused with its value instead of
// the container's own text.
template <class NeuronType, class Add>
auto with_neuron_count(size_t count, Add add) {
    using Neurons = std::vector<typename Population<NeuronType>::NeuronParameters>;
    // max_size of an empty vector is the same bound any vector of these parameters has, so a count
    // above it could never be reserved. For example, limit + 1 raises ValueError naming both
    // numbers.
    const size_t limit = Neurons().max_size();
    if (count > limit) {
        PyErr_SetString(PyExc_ValueError,
                        ("neuron count " + std::to_string(count) +
                         " exceeds the largest population of " + std::to_string(limit) + " neurons")
                            .c_str());
        // The Python error is already set, so error_already_set makes the binding library hand it
        // to Python unchanged.
        throw bp::error_already_set();
    }
    // Only std::bad_alloc is mapped. Any other exception from the core library passes through to
    // the binding library's own translation.
    try {
        return add();
    } catch (const std::bad_alloc&) {
        PyErr_SetString(
            PyExc_MemoryError,
            ("no memory for a population of " + std::to_string(count) + " neurons").c_str());
        throw bp::error_already_set();
    }
}

// `index` is the neuron count: it is checked by with_neuron_count and passed to the core
// constructor as the number of neurons to generate.
template <class NeuronType>
std::shared_ptr<Population<NeuronType>> population_constructor_wrapper(const UID& uid,
                                                                       const bp::object& gen_func,
                                                                       size_t index) {
    // The lambda captures the local generator by reference. This is valid because
    // with_neuron_count calls the lambda before this function returns.
    const Generator<NeuronType> generator(gen_func);
    return with_neuron_count<NeuronType>(
        index, [&] { return std::make_shared<Population<NeuronType>>(uid, generator, index); });
}

template <class NeuronType>
std::shared_ptr<Population<NeuronType>> population_constructor_wrapper(const bp::object& gen_func,
                                                                       size_t index) {
    const Generator<NeuronType> generator(gen_func);
    return with_neuron_count<NeuronType>(
        index, [&] { return std::make_shared<Population<NeuronType>>(generator, index); });
}

// The check covers only the number being added, not the population's size after the addition.
template <class NeuronType>
void population_neurons_add_wrapper(Population<NeuronType>& population, const bp::object& gen_func,
                                    size_t index) {
    const Generator<NeuronType> generator(gen_func);
    with_neuron_count<NeuronType>(index, [&] { population.add_neurons(generator, index); });
}

template <class NeuronType>
void export_population(const char* name) {
    using PopulationType = Population<NeuronType>;
    using SharedPopulation = std::shared_ptr<PopulationType>;
    // The two wrappers share a name, so the static_cast picks one overload to produce a plain
    // function pointer for make_constructor.
    constexpr auto construct_with_uid =
        static_cast<SharedPopulation (*)(const UID&, const bp::object&, size_t)>(
            &population_constructor_wrapper<NeuronType>);
    constexpr auto construct = static_cast<SharedPopulation (*)(const bp::object&, size_t)>(
        &population_constructor_wrapper<NeuronType>);

    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of populations.
    bp::class_<PopulationType, SharedPopulation> population_class(
        name, "The Population class is a container of neurons of the same model.", bp::no_init);
    population_class
        .def("__init__", bp::make_constructor(construct_with_uid),
             "Construct a population by running a neuron generator.")
        .def("__init__", bp::make_constructor(construct),
             "Construct a population by running a neuron generator.")
        .def("add_neurons", &population_neurons_add_wrapper<NeuronType>,
             "Add neurons to the population.")
        .def("remove_neurons",
             make_handler([](PopulationType& population, const bp::object& indexes) {
                 // Every item is converted before remove_neurons runs, so an item that fails to
                 // convert raises before any neuron is removed.
                 population.remove_neurons(py_iterable_to_vector<size_t>(indexes));
             }),
             "Remove neurons with given indexes from the population.")
        .def("remove_neuron", &PopulationType::remove_neuron,
             "Remove a specific neuron from the population.")
        .def("__iter__", make_handler([](const SharedPopulation& population) {
                 // require_instance is applied to the shared pointer before the iterator is built
                 // from the population.
                 return IndexedIterator<PopulationType>(require_instance(population));
             }),
             "Get an iterator of the population.")
        .def("__len__", &PopulationType::size, "Count number of neurons in the population.")
        .def("__getitem__", make_handler([](const SharedPopulation& population, size_t index) {
                 // The index is compared with the population's size at the time of the call, and
                 // the element is named "neuron" in the check.
                 check_element_index(index, require_instance(population)->size(), "neuron");
                 // The reference is built from the shared pointer, not from a copy of the neuron's
                 // parameters.
                 return make_element_reference(population, index);
             }),
             "Get parameter values of a neuron with the given index.")
        .add_property("uid", make_handler([](const PopulationType& population) {
                          return population.get_uid();
                      }),
                      "Get population UID.");

    // The scope lasts until the function returns, so the iterator class is registered as a nested
    // attribute of this population class.
    const bp::scope within_class(population_class);
    IndexedIterator<PopulationType>::register_class();
}

}  // namespace

// The converters are registered last, after every population class they refer to has been
// exported.
void export_populations() {
    using namespace neuron_traits;
    export_population<DUDAVENeuron>("DUDAVENeuronPopulation");
    export_population<SynapticResourceSTDPNeuron<DUDAVENeuron>>(
        "SynapticResourceSTDPDUDAVENeuronPopulation");
    export_population<ZorbiLIF>("ZorbiLIFPopulation");
    instance_populations_converters();
}

}  // namespace ryn::python_framework
