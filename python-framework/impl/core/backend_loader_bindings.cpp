/*
 * Exposes the backend loader to Python as a context manager whose `load` opens a backend plug-in
 * from a path string and returns the backend as a shared Python Backend.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <boost/python.hpp>

#include <ryn/core/backend.h>
#include <ryn/framework/backend_loader.h>

#include "core/core_exports.h"
#include "core/make_handler.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::BackendLoader;

// With return_self, `with BackendLoader() as loader` binds the same loader object.
BackendLoader& make_loader(BackendLoader& loader) {
    return loader;
}

std::shared_ptr<core::Backend> load_backend(BackendLoader& loader, const bp::object& path) {
    const std::string path_text = bp::extract<std::string>(path);
    // auto_format lets the path text be read in the platform's native or generic form.
    return loader.load(std::filesystem::path(path_text, std::filesystem::path::auto_format));
}

}  // namespace

// __exit__ returns False, so an exception raised inside the with block propagates.
void export_backend_loader() {
    bp::class_<BackendLoader>("BackendLoader",
                              "The BackendLoader class is a definition of a backend loader.",
                              bp::init<>())
        .def("__enter__", &make_loader, bp::return_self<>(), "Make loader.")
        .def("__exit__",
             make_handler([](BackendLoader&, const bp::object&, const bp::object&,
                             const bp::object&) { return false; }),
             "Exit loader.")
        .def("load", &load_backend, "Load backend.")
        .def("is_backend", &BackendLoader::is_backend,
             "Check if the specified path points to a backend.")
        .staticmethod("is_backend");
}

}  // namespace ryn::python_framework
