/*
 * Loads backend plug-ins from shared libraries and makes backends with them. load opens a path the
 * first time it is asked for, checks that the library exports the factory symbol, and caches a
 * creator under the path's string; later calls reuse that creator, and each call makes a new
 * backend and rejects a null one. is_backend only probes a path: it opens the library without
 * keeping it mapped and turns any failure into false.
 */
#include <dlfcn.h>
#include <fmt/format.h>
#include <ryn/framework/backend_loader.h>

#include <boost/dll/shared_library.hpp>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace ryn::framework {

namespace {

// Every plug-in must export this symbol; get_alias resolves it as a function taking nothing and
// returning a shared_ptr to a Backend.
constexpr char factory_alias[] = "create_ryn_backend";

using BackendFactory = std::shared_ptr<core::Backend>();

// Every loading failure becomes a runtime_error that names the path and the reason.
[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason) {
    throw std::runtime_error(
        fmt::format("cannot load backend plug-in \"{}\": {}", path.string(), reason));
}

// A plug-in that makes backends is never unmapped: backends, devices, buses and endpoints that
// its code made may outlive every handle to it (a Python object, an endpoint taken from a
// backend's bus), and their destructors are in the plug-in.
std::shared_ptr<boost::dll::shared_library> open_library(const std::filesystem::path& path,
                                                         bool keep_loaded) {
    // Lazy binding, and local symbols, so that one plug-in's symbols are not used to resolve those
    // of libraries loaded later.
    auto mode = boost::dll::load_mode::rtld_lazy | boost::dll::load_mode::rtld_local;
    if (keep_loaded) {
        // RTLD_NODELETE keeps the library mapped even after its last handle is closed.
        mode |= static_cast<boost::dll::load_mode::type>(RTLD_NODELETE);
    }
    return std::make_shared<boost::dll::shared_library>(path, mode);
}

BackendLoader::BackendCreator open_plugin(const std::filesystem::path& path) {
    std::error_code status;
    if (!std::filesystem::exists(path, status)) {
        // status is set only when the check itself failed; otherwise the file is simply absent.
        fail(path, status ? status.message() : "no such file");
    }
    std::shared_ptr<boost::dll::shared_library> library;
    try {
        library = open_library(path, true);
    } catch (const std::exception& error) {
        fail(path, fmt::format("not a loadable shared library ({})", error.what()));
    }
    if (!library->has(factory_alias)) {
        fail(path, fmt::format("the library does not export \"{}\"", factory_alias));
    }
    // The reference stays usable after this function returns because the creator holds the library
    // and the library is kept mapped.
    BackendFactory& factory = library->get_alias<BackendFactory>(factory_alias);
    return [library, &factory, path]() {
        std::shared_ptr<core::Backend> backend = factory();
        if (!backend) {
            fail(path, fmt::format("\"{}\" made no backend", factory_alias));
        }
        return backend;
    };
}

}  // namespace

std::shared_ptr<core::Backend> BackendLoader::load(const std::filesystem::path& path) {
    auto creator = creators_.find(path.string());
    if (creator == creators_.end()) {
        // The cache key is the path's string, so two spellings of the same file open it twice and
        // keep two creators.
        creator = creators_.emplace(path.string(), open_plugin(path)).first;
    }
    return creator->second();
}

bool BackendLoader::is_backend(const std::filesystem::path& path) {
    try {
        std::error_code status;
        return std::filesystem::is_regular_file(path, status) &&
               open_library(path, false)->has(factory_alias);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace ryn::framework
