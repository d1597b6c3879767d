/*
 * Builds small test grids and parameter sets for random networks and scenarios. QuietGrid fills
 * every cell of a rows x cols grid with a full core, then reaches each one through FullCoreAt to
 * set its activity and side bits, header switches, re-send table and thresholds, so InitCore has
 * to run on a cell before FullCoreAt touches it. PortedGrid starts from QuietGrid and adds a north
 * and a south host port spanning every column, naming them in the two board-port slots. The two
 * parameter builders start from value-initialized structs and set the rates, costs and ranges of a
 * busy run.
 */
#include "grid_builder.h"

#include <cstddef>

namespace velk::testing {

nnhw::Structure QuietGrid(int32_t rows, int32_t cols) {
    nnhw::Structure structure;
    structure.rows = rows;
    structure.cols = cols;
    // Widened to size_t before multiplying, so the product of two int32 counts cannot overflow
    // int; e.g. 3 x 4 gives 12 cells, filled row by row below.
    structure.cores.resize(static_cast<std::size_t>(rows) * cols);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            structure.InitCore(row_t(r), col_t(c), nnhw::Core::Type::Zorby);
            // Valid only after InitCore above has made this cell a full core.
            nnhw::ZorbyCore& core = FullCoreAt(structure, r, c);
            core.bits |= nnhw::Core::kActiveBit;
            for (PortSide side :
                 {PortSide::North, PortSide::South, PortSide::West, PortSide::East}) {
                core.bits |= nnhw::Core::SideOpenBit(side);
            }
            core.hdr.set_type(3);
            core.hdr.set_core_on(true);
            core.hdr.set_north_enable(true);
            core.hdr.set_south_enable(true);
            core.hdr.set_west_enable(true);
            core.hdr.set_east_enable(true);
            // Each of the 512 re-send entries names its own axon, e.g. entry 7 holds axon 7.
            for (uint32_t axon = 0; axon < 512; ++axon) core.ccfg.axon_resend[axon].set_axon(axon);
            for (NeuronConfiguration& cfg : core.ncfg) {
                // ath is read as an unsigned 16-bit value and compared against an int16 potential,
                // so 32768 is above the largest value the potential can reach, 32767; likewise
                // -65535 is below its smallest, -32768.
                cfg.set_ath(32768);
                cfg.set_bth(65535);
            }
        }
    }
    return structure;
}

nnhw::ZorbyCore& FullCoreAt(nnhw::Structure& structure, int32_t row, int32_t col) {
    // Cores are stored row-major with cols as the stride, e.g. cell (1, 2) of a 3-column grid is
    // index 5. The pointer from AsZorby is dereferenced as is, so the cell must already be a full
    // core.
    return *nnhw::CoreMatrix::AsZorby(
        structure.cores[static_cast<std::size_t>(row) * structure.cols + col]);
}

nnhw::Port MakePort(nnhw::Port::Type type, PortSide side, int32_t first, int32_t last,
                    int32_t tangent) {
    // Starts from a default Port and sets only these five fields.
    nnhw::Port port;
    port.type = type;
    port.side = side;
    port.first = first;
    port.last = last;
    port.tangent = tangent;
    return port;
}

nnhw::Structure PortedGrid(int32_t rows, int32_t cols) {
    nnhw::Structure structure = QuietGrid(rows, cols);
    // Both ports run from column 0 to cols - 1; the tangent places the north one on row 0 and the
    // south one on row rows - 1, e.g. row 2 in a 3-row grid.
    structure.ports = {
        MakePort(nnhw::Port::Type::HostPort, PortSide::North, 0, cols - 1, 0),
        MakePort(nnhw::Port::Type::HostPort, PortSide::South, 0, cols - 1, rows - 1)};
    // The slot values are indices into ports: slot 0 is the north port, slot 1 the south port.
    structure.board_port_slots[0] = 0;
    structure.board_port_slots[1] = 1;
    return structure;
}

test::RandomAnn::Params BusyNetworkParams() {
    // Value-initialized, so every field not set below stays zero.
    test::RandomAnn::Params params{};
    params.force_do_not_save = false;
    params.rnd_attempts = 20;
    params.p2psi_cost = 1;
    params.vantorr_cost = 2;
    params.spike_ath_cost = 4;
    params.spike_bth_cost = 4;
    params.spike_resend_cost = 4;
    params.ns_cost = 4;
    params.vantorr_throughput = 4;
    params.virt_adr_width = 1;
    params.spike_pos_axons = 0.5;
    params.spike_dt_min = 0;
    params.spike_dt_max = 31;
    params.spike_self = true;
    params.spike_ath_en = 0.5;
    params.spike_bth_en = 0.5;
    params.spike_resend_en = 0.3;
    params.ns_en = 0.3;
    params.ns_shift = 0;
    params.ns_self = true;
    params.ns_only = false;
    params.attempt_timeout = 1000;
    return params;
}

test::RandomAnnStep::Params BusyScenarioParams() {
    // Value-initialized, so every field not set below stays zero.
    test::RandomAnnStep::Params params{};
    params.rnd_attempts = 100;
    params.spike_min = 10;
    params.spike_max = 40;
    params.spike_transit = 0.1;
    params.spike_backward_ratio = 0.1;
    params.spike_dt_min = 0;
    params.spike_dt_max = 3;
    params.ns_min = 0;
    params.ns_max = 10;
    params.ns_transit = 0.1;
    params.ns_backward_ratio = 0.1;
    params.ns_shift = 0;
    return params;
}

}  // namespace velk::testing
