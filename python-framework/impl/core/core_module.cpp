#include <filesystem>
#include <string>

#include <spdlog/spdlog.h>
#include <boost/python.hpp>
#include <boost/uuid/uuid.hpp>

#include <ryn/core/core.h>
#include <ryn/core/tag.h>
#include <ryn/core/uid.h>

#include "core/core_exports.h"

// The registration order below is part of the module's interface: the base-framework module and
// later registrations rely on what is already in the converter registry.
BOOST_PYTHON_MODULE(_ryn_python_framework_core) {
    namespace bp = boost::python;
    using namespace ryn::python_framework;

    // Docstrings are the fixed texts alone, without generated signatures.
    const bp::docstring_options docstrings(true, false, false);

    spdlog::set_level(spdlog::level::trace);

    bp::class_<ryn::core::TagMap>(
        "TagMap", "The TagMap class is a definition of tags used by entity and their values.",
        bp::init<>());
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the record.
    bp::class_<ryn::core::BaseData, std::shared_ptr<ryn::core::BaseData>>(
        "BaseData", "Common parameters for several different entities.", bp::init<>());

    bp::implicitly_convertible<ryn::core::UID, boost::uuids::uuid>();
    bp::implicitly_convertible<std::string, std::filesystem::path>();

    register_backend_to_python();
    export_backend();
    export_backend_loader();
    export_device();
    export_message_bus();
    export_message_endpoint();
    export_message_header();
    export_populations();
    export_projections();
    export_spike_message();
    export_subscription();
    export_synaptic_impact();

    export_uid();
}
