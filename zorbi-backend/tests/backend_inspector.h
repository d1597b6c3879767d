/*
 * Static functions, reachable because the backend names this struct a friend, return const
 * references to a backend's private conversion state so that a test can inspect the tables after a
 * load or an _init. set_grid writes the grid size and ports directly, so a test can set a grid
 * without going through a device.
 */
#pragma once

#include <ryn/backends/zorbi/backend.h>

namespace ryn::backends::zorbi {

// Read access to a backend's private state, for tests.
struct ZorbiBackendInspector {
    // The grid size is returned by value, while the accessors below return references.
    static size_t rows(const ZorbiBackend& backend) { return backend.grid_rows_; }
    static size_t cols(const ZorbiBackend& backend) { return backend.grid_cols_; }
    // These references alias the backend's members, so they show its later loads and inits, and
    // they dangle once the backend is destroyed.
    static const auto& ports(const ZorbiBackend& backend) { return backend.grid_ports_; }
    static const auto& populations(const ZorbiBackend& backend) { return backend.populations_; }
    static const auto& projections(const ZorbiBackend& backend) { return backend.projections_; }
    static const auto& output_populations(const ZorbiBackend& b) { return b.output_populations_; }
    static const auto& hidden_populations(const ZorbiBackend& b) { return b.hidden_populations_; }
    static const auto& input_projections(const ZorbiBackend& b) { return b.input_projections_; }
    static const auto& hidden_projections(const ZorbiBackend& b) { return b.hidden_projections_; }
    static const auto& channel_projections(const ZorbiBackend& b) {
        return b.channel_projections_;
    }
    static const auto& input_spike_ids(const ZorbiBackend& b) { return b.input_spike_ids_; }
    static const auto& hidden_vertices(const ZorbiBackend& b) { return b.hidden_vertices_; }
    static const auto& output_spike_neurons(const ZorbiBackend& b) {
        return b.output_spike_neurons_;
    }
    // The three members are overwritten with no check here; the ports come by value and are moved
    // in, so the caller may pass a temporary.
    static void set_grid(ZorbiBackend& b, size_t rows, size_t cols,
                         std::vector<devices::zorbi::Port> ports) {
        b.grid_rows_ = rows;
        b.grid_cols_ = cols;
        b.grid_ports_ = std::move(ports);
    }
};

}  // namespace ryn::backends::zorbi
