#pragma once

#include <memory>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace ryn::core {

// Makes the default logger of the calling module's logger registry write to standard error, for
// plug-ins and programs whose host or reader uses standard output as a protocol.
inline void log_to_standard_error() {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
}

}  // namespace ryn::core
