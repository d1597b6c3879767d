// The plug-in's only export: the backend factory under the alias that hosts import.
#include <boost/dll/alias.hpp>

#include <ryn/core/log_to_standard_error.h>

#include "cpu_backend.h"

BOOST_DLL_ALIAS(ryn::backends::cpu::CpuBackend::create, create_ryn_backend)

namespace {

// The plug-in keeps a logger registry of its own; its lines go to standard error, so that a host
// whose standard output is a protocol is not disturbed.
const bool plugin_logger_installed = [] {
    ryn::core::log_to_standard_error();
    return true;
}();

}  // namespace
