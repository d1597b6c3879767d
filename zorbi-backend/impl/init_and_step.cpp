#include <stdexcept>

#include <ryn/backends/zorbi/backend.h>

namespace ryn::backends::zorbi {

// Placement onto the grid is not wired in yet.
void ZorbiBackend::_init() { throw std::logic_error("ZorbiBackend cannot place a network yet."); }

void ZorbiBackend::_step() { throw std::logic_error("ZorbiBackend cannot place a network yet."); }

}  // namespace ryn::backends::zorbi
