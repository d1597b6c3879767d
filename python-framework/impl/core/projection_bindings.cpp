/*
 * Exposes three synapse projection types to Python, each as a class held by a shared pointer. A
 * projection can be built empty from two or three UIDs, or from a Python synapse generator that a
 * proxy hands to the core library together with num_iterations; add_synapses appends through the
 * same proxy. Synapses travel to Python as tuples through a converter registered per type.
 * __getitem__ returns copies, and iteration uses an IndexedIterator class nested in each
 * projection class.
 */
#include <cstddef>
#include <memory>
#include <optional>

#include <boost/python.hpp>

#include <ryn/core/projection.h>
#include <ryn/core/uid.h>
#include <ryn/synapse-traits/all_traits.h>

#include "core/aligned_conversion_storage.h"
#include "core/argument_checks.h"
#include "core/core_exports.h"
#include "core/element_index.h"
#include "core/indexed_iterator.h"
#include "core/make_handler.h"
#include "core/tuple_converters.h"
#include "core/variant_converters.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::Projection;
using ryn::core::UID;

// Turns a Python synapse generator into the core library's; it lives only while the binding call
// that made it runs, as the core library keeps no copy of its generator.
template <class SynapseType>
class ProjectionGeneratorProxy {
public:
    using Synapse = typename Projection<SynapseType>::Synapse;

    // Only a reference to gen_func is stored. require_callable refuses a non-callable before any
    // synapse is generated.
    explicit ProjectionGeneratorProxy(const bp::object& gen_func) : gen_func_(gen_func) {
        require_callable(gen_func);
    }

    // None becomes an empty optional; any other result must convert to the Synapse type, or the
    // extraction raises.
    std::optional<Synapse> operator()(size_t index) const {
        const bp::object result = gen_func_(index);
        if (result.is_none()) {
            return std::nullopt;
        }
        return bp::extract<Synapse>(result)();
    }

private:
    // This reference is valid only while the wrapper call that created the proxy is still running.
    const bp::object& gen_func_;
};

// There is no count check here, unlike the population wrappers: num_iterations goes straight to
// the core constructor. The proxy is a temporary that lasts until the full expression ends, so its
// reference stays valid for the whole constructor call.
template <class SynapseType>
std::shared_ptr<Projection<SynapseType>> projection_constructor_wrapper(UID uid,
                                                                        UID presynaptic_uid,
                                                                        UID postsynaptic_uid,
                                                                        const bp::object& gen_func,
                                                                        size_t num_iterations) {
    return std::make_shared<Projection<SynapseType>>(
        uid, presynaptic_uid, postsynaptic_uid, ProjectionGeneratorProxy<SynapseType>(gen_func),
        num_iterations);
}

template <class SynapseType>
std::shared_ptr<Projection<SynapseType>> projection_constructor_wrapper(UID presynaptic_uid,
                                                                        UID postsynaptic_uid,
                                                                        const bp::object& gen_func,
                                                                        size_t num_iterations) {
    return std::make_shared<Projection<SynapseType>>(
        presynaptic_uid, postsynaptic_uid, ProjectionGeneratorProxy<SynapseType>(gen_func),
        num_iterations);
}

template <class SynapseType>
void projection_synapses_add_wrapper(Projection<SynapseType>& projection,
                                     const bp::object& gen_func, size_t num_iterations) {
    // The temporary proxy lives until add_synapses returns, by the same full-expression rule as
    // the constructors above.
    projection.add_synapses(ProjectionGeneratorProxy<SynapseType>(gen_func), num_iterations);
}

template <class SynapseType>
void export_projection(const char* name) {
    using ProjectionType = Projection<SynapseType>;
    using SharedProjection = std::shared_ptr<ProjectionType>;
    // A static_cast selects one of the two same-named overloads, giving a plain function pointer
    // for make_constructor.
    constexpr auto construct_with_uid =
        static_cast<SharedProjection (*)(UID, UID, UID, const bp::object&, size_t)>(
            &projection_constructor_wrapper<SynapseType>);
    constexpr auto construct =
        static_cast<SharedProjection (*)(UID, UID, const bp::object&, size_t)>(
            &projection_constructor_wrapper<SynapseType>);

    // The tuple converter is registered before the class, so that `__getitem__` can return a
    // Synapse as a Python tuple.
    bp::register_tuple<typename ProjectionType::Synapse>();

    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of projections.
    bp::class_<ProjectionType, SharedProjection> projection_class(
        name,
        "The Projection class is a definition of similar connections between the neurons of two "
        "populations.",
        bp::init<UID, UID>());
    // Together with the `class_` constructor's (UID, UID) init, this gives four ways to construct
    // a projection: two from UIDs alone and two that also run a generator.
    projection_class.def(bp::init<UID, UID, UID>())
        .def("__init__", bp::make_constructor(construct_with_uid),
             "Construct a projection by running a synapse generator a given number of times.")
        .def("__init__", bp::make_constructor(construct),
             "Construct a projection by running a synapse generator a given number of times.")
        .def("add_synapses", &projection_synapses_add_wrapper<SynapseType>,
             "Append connections to the existing projection.")
        .add_property("uid", make_handler([](const ProjectionType& projection) {
                          return projection.get_uid();
                      }),
                      "Get projection UID.")
        .def("__iter__", make_handler([](const SharedProjection& projection) {
                 return IndexedIterator<ProjectionType>(require_instance(projection));
             }),
             "Get an iterator of the projection.")
        .def("__len__", &ProjectionType::size, "Count number of synapses in the projection.")
        // A copy: the synapse goes to Python as a new tuple.
        .def("__getitem__", make_handler([](const ProjectionType& projection, size_t index) {
                 // The index is checked against the current size, and the element is named
                 // "synapse" in the check.
                 check_element_index(index, projection.size(), "synapse");
                 // Later changes to the projection do not show in the tuple already returned.
                 return projection[index];
             }),
             "Get parameter values of a synapse with the given index.");

    // While this scope lives, the iterator class is registered inside the projection class.
    const bp::scope within_class(projection_class);
    IndexedIterator<ProjectionType>::register_class();
}

}  // namespace

// The converters are registered after all three projection classes exist.
void export_projections() {
    using namespace synapse_traits;
    export_projection<DeltaSynapse>("DeltaSynapseProjection");
    export_projection<STDP<STDPAdditiveRule, DeltaSynapse>>("AdditiveSTDPDeltaSynapseProjection");
    export_projection<STDP<STDPSynapticResourceRule, DeltaSynapse>>(
        "SynapticResourceSTDPDeltaSynapseProjection");
    instance_projections_converters();
}

}  // namespace ryn::python_framework
