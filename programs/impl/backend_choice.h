#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ryn::programs {

// The plug-in of a backend named on the command line, in the build's binary directory
// (RYN_PLUGIN_DIRECTORY, compiled in). A name other than "cpu" and "cuda" throws "Invalid backend".
inline std::filesystem::path backend_plugin_path(std::string_view name) {
    std::string flavour;
    if (name == "cpu") {
        flavour = "cpu-single-threaded";
    } else if (name == "cuda") {
        flavour = "zorbi-cuda";
    } else {
        throw std::runtime_error("Invalid backend");
    }
    return std::string(RYN_PLUGIN_DIRECTORY) + "/libryn-" + flavour + "-backend.so";
}

}  // namespace ryn::programs
