// The plug-in's only export: the backend factory under the alias that hosts import.
#include <boost/dll/alias.hpp>

#include "cpu_backend.h"

BOOST_DLL_ALIAS(ryn::backends::cpu::CpuBackend::create, create_ryn_backend)
