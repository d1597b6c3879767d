#pragma once

#include <ryn/core/backend.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace ryn::framework {

// Opens backend plug-ins by path and makes backends through their exported factory
// "create_ryn_backend". A plug-in stays loaded while this loader or any backend it made lives.
class BackendLoader {
public:
    using BackendCreator = std::function<std::shared_ptr<core::Backend>()>;

    // A new backend from the plug-in at path. Every failure (no such file, not a loadable
    // library, no factory, a factory that makes nothing) throws std::runtime_error naming the
    // path and the reason.
    std::shared_ptr<core::Backend> load(const std::filesystem::path& path);

    // Whether path names a loadable library that exports the factory; never throws.
    static bool is_backend(const std::filesystem::path& path);

private:
    // Factories of the plug-ins opened so far, by path text; each holds its library open.
    std::unordered_map<std::string, BackendCreator> creators_;
};

}  // namespace ryn::framework
