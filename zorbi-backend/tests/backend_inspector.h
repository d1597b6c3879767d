#pragma once

#include <ryn/backends/zorbi/backend.h>

namespace ryn::backends::zorbi {

// Read access to a backend's private state, for tests.
struct ZorbiBackendInspector {
    static size_t rows(const ZorbiBackend& backend) { return backend.grid_rows_; }
    static size_t cols(const ZorbiBackend& backend) { return backend.grid_cols_; }
    static const auto& ports(const ZorbiBackend& backend) { return backend.grid_ports_; }
    static const auto& populations(const ZorbiBackend& backend) { return backend.populations_; }
    static const auto& projections(const ZorbiBackend& backend) { return backend.projections_; }
};

}  // namespace ryn::backends::zorbi
