// The plug-in's one entry point: hosts import the factory under the alias create_ryn_backend.
#include <boost/dll/alias.hpp>

#include <ryn/backends/zorbi/backend.h>

namespace ryn::backends::zorbi {

BOOST_DLL_ALIAS(ryn::backends::zorbi::ZorbiBackend::create, create_ryn_backend)

}  // namespace ryn::backends::zorbi
