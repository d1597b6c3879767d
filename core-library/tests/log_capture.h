/*
 * Swaps spdlog's process-wide default logger for one that writes "level message" lines into an
 * in-memory stream, and restores the earlier logger on destruction, so that tests can compare log
 * output as plain text.
 */
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace ryn::core::testing {

// Routes the process-wide default logger into a string for the lifetime of the object.
class LogCapture {
public:
    // The earlier default is taken in the initialiser before the new one is installed; the trace
    // level lets debug and trace lines through as well.
    LogCapture() : previous_(spdlog::default_logger()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(stream_);
        sink->set_pattern("%l %v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    // Copying is deleted, as a copy's destructor would restore the logger a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace ryn::core::testing
