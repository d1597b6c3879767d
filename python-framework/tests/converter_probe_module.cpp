// Test-only module: it calls the core module's converter helpers directly, so that their
// accept/refuse behaviour can be checked from Python, takes the value types that only later
// bindings take (UUID values, paths, population and projection variants, and where the latter
// were built), and reports the
// process-wide log level. It registers no
// conversion of its own and relies on the core module's registrations.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/python.hpp>
#include <boost/uuid/uuid.hpp>
#include <spdlog/spdlog.h>

#include <ryn/core/population.h>
#include <ryn/core/projection.h>
#include <ryn/core/uid.h>

#include "core/aligned_conversion_storage.h"
#include "core/python_class_name.h"
#include "core/python_iterable.h"

namespace {

namespace bp = boost::python;

template <class T>
bp::list iterable_to_list(const bp::object& iterable) {
    bp::list result;
    for (const T& value : ryn::python_framework::py_iterable_to_vector<T>(iterable)) {
        result.append(value);
    }
    return result;
}

std::string uuid_text(const boost::uuids::uuid& value) {
    return static_cast<std::string>(ryn::core::UID(value));
}

std::string path_text(const std::filesystem::path& path) {
    return path.string();
}

// The alternative that the variant conversion chose.
size_t population_variant_index(const ryn::core::AllPopulationsVariant& population) {
    return population.index();
}

size_t projection_variant_index(const ryn::core::AllProjectionsVariant& projection) {
    return projection.index();
}

// How far the converted variant lies from its required alignment (0 when aligned).
template <class Variant>
size_t variant_misalignment(const Variant& variant) {
    return reinterpret_cast<uintptr_t>(&variant) % alignof(Variant);
}

int log_level() {
    return static_cast<int>(spdlog::get_level());
}

}  // namespace

BOOST_PYTHON_MODULE(_ryn_python_framework_converter_probe) {
    bp::def("class_name", &ryn::python_framework::get_py_class_name);
    bp::def("uid_list", &iterable_to_list<ryn::core::UID>);
    bp::def("uint32_list", &iterable_to_list<uint32_t>);
    bp::def("uuid_text", &uuid_text);
    bp::def("path_text", &path_text);
    bp::def("population_variant_index", &population_variant_index);
    bp::def("projection_variant_index", &projection_variant_index);
    bp::def("population_variant_misalignment",
            &variant_misalignment<ryn::core::AllPopulationsVariant>);
    bp::def("projection_variant_misalignment",
            &variant_misalignment<ryn::core::AllProjectionsVariant>);
    bp::def("log_level", &log_level);
}
