// Random network generator: random neuron parameters and targets for every active full core of
// a grid, with loop cutting and analysis-port thinning.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <quorl/error.h>
#include <velk/nnhw/core_matrix.h>
#include <velk/nnhw/port.h>
#include <velk/test/random_ann.h>
#include <velk/test/random_draws.h>

namespace velk::test {

namespace {

using random_draws::Below;
using random_draws::Canonical;
using random_draws::TopBits;

// Index into the row-major structure.cores. Callers treat a null result as a cell without
// full-core configuration.
nnhw::ZorbyCore* FullCore(nnhw::Structure& structure, int32_t row, int32_t col) {
    return nnhw::CoreMatrix::AsZorby(
        structure.cores[static_cast<std::size_t>(row) * structure.cols + col]);
}

// Dereferences without a check, so the cell must be inside the grid and hold a core.
const nnhw::Core& Cell(const nnhw::Structure& structure, int32_t row, int32_t col) {
    return *structure.cores[static_cast<std::size_t>(row) * structure.cols + col];
}

bool IsActive(const nnhw::Core& cell) {
    return (cell.bits & nnhw::Core::kActiveBit) != 0;
}

}  // namespace

// Every target word is drawn whole. In the first flag byte, bit 7 keeps its old value and bits 0
// to 6 are random; the second flag byte becomes one random bit with its other bits cleared.
void CoreConfiguration::Randomize(std::mt19937_64& engine) {
    for (SpikeTarget& resend : axon_resend) {
        resend = SpikeTarget::FromWord(static_cast<uint32_t>(TopBits(engine, 32)));
    }
    for (NeuronTargets& target : targets) {
        target.ath_spike_target = SpikeTarget::FromWord(static_cast<uint32_t>(TopBits(engine, 32)));
        target.bth_spike_target = SpikeTarget::FromWord(static_cast<uint32_t>(TopBits(engine, 32)));
        uint8_t low = target.flags.bytes[0] & 0x80;  // bth_spike_enable is kept
        for (unsigned bit = 0; bit < 7; ++bit) {
            low = static_cast<uint8_t>(low | TopBits(engine, 1) << bit);
        }
        target.flags.bytes[0] = low;
        target.flags.bytes[1] = static_cast<uint8_t>(TopBits(engine, 1));
        target.neuron_state_target =
            NeuronStateTarget::FromWord(static_cast<uint16_t>(TopBits(engine, 16)));
        target.reserved = {};
    }
}

nnhw::Structure RandomAnn::GetRandomAnn(const nnhw::Structure& structure, const Params& params,
                                        std::mt19937_64& engine) {
    // An empty dt range is refused before anything is reset, so a failing call leaves the state of
    // the previous run intact.
    if (params.spike_dt_max < params.spike_dt_min) {
        const std::string message = "spike_dt range " + std::to_string(params.spike_dt_min) + ".." +
                                    std::to_string(params.spike_dt_max) + " is empty";
        throw quorl::Error(-2, __FILE__, __LINE__, message.c_str());
    }
    nnhw::Structure result = structure;
    positive_axons.clear();
    negative_axons.clear();
    core_list.clear();
    axon_classes.Resize(result.rows, result.cols);
    real_positive_count = 0;
    real_negative_count = 0;
    ns_not_placed = 0;
    ath_not_placed = 0;
    bth_not_placed = 0;
    resend_not_placed = 0;
    ath_removed = 0;
    bth_removed = 0;
    ns_removed = 0;
    // The three pointers are valid only during this call; they let the steps below share the local
    // copy, the parameters and the engine.
    structure_ = &result;
    params_ = &params;
    engine_ = &engine;

    // The order matters: loop breaking must see the final resend targets, and thinning must see
    // the final enable flags.
    MakeRandomCfg();
    BreakSpikeResendLoops();
    DecimateVantorrTargets();

    structure_ = nullptr;
    params_ = nullptr;
    engine_ = nullptr;
    return result;
}

void RandomAnn::MakeRandomCfg() {
    nnhw::Structure& structure = *structure_;
    // A share of 0 or less becomes -1. No draw from [0, 1) is at most -1, so then every axon is
    // negative.
    const double positive_share = params_->spike_pos_axons > 0 ? params_->spike_pos_axons : -1.0;
    // Columns are the outer loop. The draw sequence, and so the network a given seed yields,
    // depends on this order.
    for (int32_t c = 0; c < structure.cols; ++c) {
        for (int32_t r = 0; r < structure.rows; ++r) {
            AxonClasses classes{};
            if (IsActive(Cell(structure, r, c))) {
                core_list.emplace_back(r, c, uint16_t{0});
                for (uint16_t a = 0; a < 512; ++a) {
                    if (Canonical(*engine_) <= positive_share) {
                        positive_axons.emplace_back(r, c, a);
                        // Class 1 marks a positive axon and class 2 a negative one; the axons of
                        // inactive cells keep class 0.
                        classes[a] = 1;
                    } else {
                        negative_axons.emplace_back(r, c, a);
                        classes[a] = 2;
                    }
                }
            }
            axon_classes(r, c) = classes;
        }
    }
    // The counts are taken before the virtual axons are added to both pools. A class with no
    // on-grid axon therefore disables its spike kind, even though virtual axons exist.
    real_positive_count = positive_axons.size();
    real_negative_count = negative_axons.size();
    MakeVirtualAdrs();

    for (int32_t c = 0; c < structure.cols; ++c) {
        for (int32_t r = 0; r < structure.rows; ++r) {
            // Inactive full cores are visited too: they get their header and nothing more.
            if (FullCore(structure, r, c) != nullptr) RandomizeCore(r, c);
        }
    }
}

// A cell beyond the grid edge joins core_list and both pools with all 512 axons, so targets may
// point past the grid toward a board port.
void RandomAnn::AddVirtualCore(int32_t row, int32_t col) {
    core_list.emplace_back(row, col, uint16_t{0});
    for (uint16_t a = 0; a < 512; ++a) {
        positive_axons.emplace_back(row, col, a);
        negative_axons.emplace_back(row, col, a);
    }
}

// Only board ports that lie on the matching grid edge add virtual cells, width deep beyond that
// edge. Example: width 2 and a north port at tangent 0 with first 1, last 3 add rows -2 and -1
// over columns 1 to 3. That makes 6 cells and 3072 entries in each pool.
void RandomAnn::MakeVirtualAdrs() {
    const nnhw::Structure& structure = *structure_;
    const auto width = static_cast<int64_t>(params_->virt_adr_width);
    if (width < 1) return;
    for (int64_t slot : structure.board_port_slots) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= structure.ports.size()) continue;
        const nnhw::Port& port = structure.ports[static_cast<std::size_t>(slot)];
        if (port.first > port.last) continue;
        switch (port.side) {
            case PortSide::North:
                if (port.tangent != 0) break;
                for (int32_t j = port.first; j <= port.last; ++j) {
                    for (int64_t row = -width; row <= -1; ++row)
                        AddVirtualCore(static_cast<int32_t>(row), j);
                }
                break;
            case PortSide::South:
                if (port.tangent != structure.rows - 1) break;
                for (int32_t j = port.first; j <= port.last; ++j) {
                    for (int64_t row = structure.rows; row < structure.rows + width; ++row) {
                        AddVirtualCore(static_cast<int32_t>(row), j);
                    }
                }
                break;
            case PortSide::West:
                if (port.tangent != structure.cols - 1) break;
                for (int64_t col = structure.cols; col < structure.cols + width; ++col) {
                    for (int32_t j = port.first; j <= port.last; ++j)
                        AddVirtualCore(j, static_cast<int32_t>(col));
                }
                break;
            case PortSide::East:
                if (port.tangent != 0) break;
                for (int64_t col = -width; col <= -1; ++col) {
                    for (int32_t j = port.first; j <= port.last; ++j)
                        AddVirtualCore(j, static_cast<int32_t>(col));
                }
                break;
        }
    }
}

// A link type other than the two priced ones costs nothing.
uint64_t RandomAnn::LinkCost(int32_t row, int32_t col, PortSide side) const {
    switch (Cell(*structure_, row, col).LinkType(side)) {
        case nnhw::Core::kLinkTypeDefault:
            return params_->p2psi_cost;
        case nnhw::Core::kLinkTypeChipBoundary:
            return params_->vantorr_cost;
        default:
            return 0;
    }
}

// The loops are clipped to the grid, so a virtual destination is charged only for links on the
// grid. Example: from (0,0) to (0,2), the west links of cells (0,0) and (0,1) are summed. A path
// that costs 0, including a core targeting itself, costs p2psi_cost instead.
uint64_t RandomAnn::Cost(int32_t row, int32_t col, int32_t to_row, int32_t to_col) const {
    const nnhw::Structure& structure = *structure_;
    uint64_t total = 0;
    // Both legs start at the source core: along its row, then along its column.
    if (to_col > col) {
        for (int32_t c = col; c <= to_col - 1 && c <= structure.cols - 1; ++c) {
            total += LinkCost(row, c, PortSide::West);
        }
    } else if (to_col < col) {
        for (int32_t c = col; c >= to_col + 1 && c >= 0; --c)
            total += LinkCost(row, c, PortSide::East);
    }
    if (to_row > row) {
        for (int32_t r = row; r <= to_row - 1 && r <= structure.rows - 1; ++r) {
            total += LinkCost(r, col, PortSide::South);
        }
    } else if (to_row < row) {
        for (int32_t r = row; r >= to_row + 1 && r >= 0; --r)
            total += LinkCost(r, col, PortSide::North);
    }
    return total == 0 ? params_->p2psi_cost : total;
}

// Up to rnd_attempts draws. A draw outside the offset window, or targeting its own core when that
// is not allowed, is retried. Otherwise it passes when its cost is at most u times cost_limit,
// with u uniform in [0, 1). Example: cost 30 and limit 120 pass when u is at least 0.25, so in
// about 75% of draws. The last draw is returned even when it failed; drawn stays false only when
// rnd_attempts is 0.
RandomAnn::Candidate RandomAnn::SearchTarget(int32_t row, int32_t col,
                                             const std::vector<AxonAdr>& pool, bool allow_self,
                                             int32_t min_dx, int32_t max_dx, int32_t min_dy,
                                             int32_t max_dy, uint32_t cost_limit) {
    Candidate candidate;
    for (uint32_t attempt = 0; attempt < params_->rnd_attempts; ++attempt) {
        const AxonAdr& adr = pool[Below(*engine_, pool.size())];
        candidate.drawn = true;
        // dx grows toward lower columns and dy toward higher rows, the same sign rule that Forward
        // and BreakSpikeResendLoops apply.
        candidate.dx = col - adr.col;
        candidate.dy = adr.row - row;
        candidate.axon = adr.axon;
        if (candidate.dx == 0 && candidate.dy == 0 && !allow_self) continue;
        if (candidate.dx < min_dx || candidate.dx > max_dx || candidate.dy < min_dy ||
            candidate.dy > max_dy) {
            continue;
        }
        if (static_cast<double>(Cost(row, col, adr.row, adr.col)) <=
            Canonical(*engine_) * cost_limit) {
            candidate.taken = true;
            break;
        }
    }
    return candidate;
}

void RandomAnn::WriteSpikeTarget(SpikeTarget& target, const Candidate& candidate) {
    // A search that drew no candidate leaves the offsets as they were.
    if (candidate.drawn) {
        target.set_dx(candidate.dx);
        target.set_dy(candidate.dy);
        target.set_axon(candidate.axon);
    }
    // dt is uniform over the inclusive range. Example: min 2 and max 5 give spread 3, a draw below
    // 4, and so dt between 2 and 5.
    const uint64_t spread = params_->spike_dt_max - params_->spike_dt_min;
    target.set_dt(static_cast<uint32_t>(params_->spike_dt_min + Below(*engine_, spread + 1)));
}

void RandomAnn::RandomizeCore(int32_t r, int32_t c) {
    std::mt19937_64& engine = *engine_;
    const Params& params = *params_;
    nnhw::ZorbyCore& core = *FullCore(*structure_, r, c);

    // Header bit 0 of the cell turns the core on, and bits 3 to 6 enable its north, south, west
    // and east ports.
    ConfCoreCmdHdrPacket hdr;
    hdr.set_type(3);
    hdr.set_attempt_timeout(params.attempt_timeout);
    hdr.set_core_on((core.bits >> 0) & 1u);
    hdr.set_north_enable((core.bits >> 3) & 1u);
    hdr.set_south_enable((core.bits >> 4) & 1u);
    hdr.set_west_enable((core.bits >> 5) & 1u);
    hdr.set_east_enable((core.bits >> 6) & 1u);
    core.hdr = hdr;
    if (!IsActive(core)) return;

    for (NeuronConfiguration& cfg : core.ncfg) {
        for (std::size_t k = 0; k < 4; ++k)
            cfg.set_ps_cop(k, static_cast<uint32_t>(TopBits(engine, 8)));
        for (std::size_t k = 0; k < 4; ++k)
            cfg.set_ns_cop(k, static_cast<uint32_t>(TopBits(engine, 8)));
        for (std::size_t k = 0; k < 4; ++k)
            cfg.set_arg(k, static_cast<uint32_t>(TopBits(engine, 8)));
        cfg.set_leak(static_cast<int32_t>(TopBits(engine, 16)));
        // Thresholds and reset value are limited to 15 bits.
        cfg.set_ath(static_cast<uint32_t>(TopBits(engine, 16)) & 0x7FFF);
        cfg.set_bth(static_cast<uint32_t>(TopBits(engine, 16)) & 0x7FFF);
        cfg.set_reset_value(static_cast<uint32_t>(TopBits(engine, 16)) & 0x7FFF);
        for (std::size_t word = 0; word < 32; ++word) {
            const auto value = static_cast<uint32_t>(TopBits(engine, 32));
            std::memcpy(cfg.bytes.data() + 16 + 4 * word, &value, sizeof value);  // little-endian
        }
    }

    CoreConfiguration random_cfg;
    random_cfg.Randomize(engine);
    core.ccfg = random_cfg;
    if (params.force_do_not_save) {
        for (NeuronTargets& target : core.ccfg.targets) target.flags.set_do_not_save(true);
    }

    for (NeuronTargets& target : core.ccfg.targets) {
        // All three draws are taken for every target, whatever ns_only says, so the draws that
        // follow do not shift when options change.
        const double u1 = Canonical(engine);
        const double u2 = Canonical(engine);
        const double u3 = Canonical(engine);
        target.reserved = {};
        target.flags.set_ns_source(u3 <= params.ns_en);
        if (params.ns_only && target.flags.ns_source()) {
            target.flags.set_ath_spike_enable(false);
            target.flags.set_bth_spike_enable(false);
        } else {
            target.flags.set_ath_spike_enable(u1 <= params.spike_ath_en);
            target.flags.set_bth_spike_enable(u2 <= params.spike_bth_en);
        }
    }

    // The state target neuron is at least ns_shift away from n, at most lo or at least hi. When
    // both sides exist, a coin picks the side, whatever its size. Example: ns_shift 100 and n 450
    // give lo 350 and hi 550 > 511, so the neuron is drawn from 0 to 350. With neither side, the
    // neuron Randomize drew stays.
    for (int32_t n = 0; n < 512; ++n) {
        NeuronTargets& target = core.ccfg.targets[static_cast<std::size_t>(n)];
        const int32_t lo = n - params.ns_shift;
        const int32_t hi = n + params.ns_shift;
        const bool low_side = lo >= 0;
        const bool high_side = hi <= 511;
        if (low_side && high_side) {
            target.neuron_state_target.set_neuron(static_cast<uint32_t>(
                TopBits(engine, 1) == 1 ? hi + Below(engine, 512 - hi) : Below(engine, lo + 1)));
        } else if (low_side) {
            target.neuron_state_target.set_neuron(static_cast<uint32_t>(Below(engine, lo + 1)));
        } else if (high_side) {
            target.neuron_state_target.set_neuron(
                static_cast<uint32_t>(hi + Below(engine, 512 - hi)));
        }

        // Neuron states stay within dx -4 to 3 and dy -8 to 7 and are drawn from core_list, whose
        // axon field is 0. The offsets of a failed search are still written, but the source is
        // switched off.
        const Candidate state =
            SearchTarget(r, c, core_list, params.ns_self, -4, 3, -8, 7, params.ns_cost);
        if (state.drawn) {
            target.neuron_state_target.set_dx(state.dx);
            target.neuron_state_target.set_dy(state.dy);
        }
        if (!state.taken) {
            target.flags.set_ns_source(false);
            ++ns_not_placed;
        }

        // ath spikes only target positive axons and bth spikes only negative ones. A failed search
        // clears the enable flag, but WriteSpikeTarget still writes offsets and dt.
        if (real_positive_count == 0) {
            target.flags.set_ath_spike_enable(false);
        } else {
            const Candidate ath = SearchTarget(r, c, positive_axons, params.spike_self, -256, 255,
                                               -256, 255, params.spike_ath_cost);
            if (!ath.taken) {
                target.flags.set_ath_spike_enable(false);
                ++ath_not_placed;
            }
            WriteSpikeTarget(target.ath_spike_target, ath);
        }
        if (real_negative_count == 0) {
            target.flags.set_bth_spike_enable(false);
        } else {
            const Candidate bth = SearchTarget(r, c, negative_axons, params.spike_self, -256, 255,
                                               -256, 255, params.spike_bth_cost);
            if (!bth.taken) {
                target.flags.set_bth_spike_enable(false);
                ++bth_not_placed;
            }
            WriteSpikeTarget(target.bth_spike_target, bth);
        }
    }

    const AxonClasses& classes = axon_classes(r, c);
    for (uint16_t a = 0; a < 512; ++a) {
        SpikeTarget& resend = core.ccfg.axon_resend[a];
        // With probability 1 - spike_resend_en, the axon re-sends to itself. This is the
        // end-of-chain form that BreakSpikeResendLoops recognises.
        if (Canonical(engine) > params.spike_resend_en) {
            resend.set_dx(0);
            resend.set_dy(0);
            resend.set_axon(a);
            continue;
        }
        // A re-send stays within the axon's own sign; only classes 1 and 2 reach here, because
        // inactive cores returned earlier.
        const std::vector<AxonAdr>& pool = classes[a] == 1 ? positive_axons : negative_axons;
        const Candidate candidate = SearchTarget(r, c, pool, params.spike_self, -256, 255, -256,
                                                 255, params.spike_resend_cost);
        if (!candidate.taken) ++resend_not_placed;
        WriteSpikeTarget(resend, candidate);
    }
}

// Each walk follows the chain of re-sends from one axon. Example: A to B to C to A marks A, B and
// C; at C the next entry, A, carries this walk's mark, so C alone is turned into a self re-send.
void RandomAnn::BreakSpikeResendLoops() {
    nnhw::Structure& structure = *structure_;
    // Walk number that last visited each (cell, axon); a walk that meets an entry of an earlier
    // walk stops there, since that chain is already known to end.
    std::vector<uint32_t> visited(static_cast<std::size_t>(structure.rows) * structure.cols * 512,
                                  0);
    uint32_t walk = 0;
    for (int32_t c = 0; c < structure.cols; ++c) {
        for (int32_t r = 0; r < structure.rows; ++r) {
            nnhw::ZorbyCore* start = FullCore(structure, r, c);
            if (start == nullptr || !IsActive(*start)) continue;
            for (uint32_t k = 0; k < 512; ++k) {
                ++walk;
                int32_t row = r;
                int32_t col = c;
                uint32_t axon = k;
                nnhw::ZorbyCore* core = start;
                while (true) {
                    uint32_t& mark =
                        visited[(static_cast<std::size_t>(row) * structure.cols + col) * 512 +
                                axon];
                    if (mark != 0) break;
                    mark = walk;
                    SpikeTarget& resend = core->ccfg.axon_resend[axon];
                    // A self re-send ends the chain without a loop.
                    if (resend.dx() == 0 && resend.dy() == 0 && resend.axon() == axon) break;
                    const int32_t next_row = row + resend.dy();
                    const int32_t next_col = col - resend.dx();
                    // Targets beyond the grid, including virtual cells, end the walk: they have no
                    // re-send entries of their own.
                    if (next_row < 0 || next_row >= structure.rows || next_col < 0 ||
                        next_col >= structure.cols) {
                        break;
                    }
                    nnhw::ZorbyCore* next = FullCore(structure, next_row, next_col);
                    if (next == nullptr) break;  // a cell without configuration re-sends nothing
                    const uint32_t next_axon = resend.axon();
                    if (visited[(static_cast<std::size_t>(next_row) * structure.cols + next_col) *
                                    512 +
                                next_axon] == walk) {
                        // The walk closes a loop: this entry now re-sends to itself.
                        resend.set_dx(0);
                        resend.set_dy(0);
                        resend.set_axon(axon);
                        break;
                    }
                    row = next_row;
                    col = next_col;
                    axon = next_axon;
                    core = next;
                }
            }
        }
    }
}

// For each analysis port and each neuron index j, the enabled targets of neuron j on every full
// core that cross the port are gathered. If there are more than vantorr_throughput of them, the
// excess is switched off. Inactive cores take part with the flags they already had.
void RandomAnn::DecimateVantorrTargets() {
    nnhw::Structure& structure = *structure_;
    enum class Kind { State, Ath, Bth };
    struct Crossing {
        NeuronTargets* target;
        Kind kind;
    };
    std::vector<Crossing> crossings;
    for (const nnhw::Port& port : structure.ports) {
        if (port.type != nnhw::Port::Type::AnalysisDvantorrPort) continue;
        for (std::size_t j = 0; j < 512; ++j) {
            crossings.clear();
            for (int32_t r = 0; r < structure.rows; ++r) {
                for (int32_t c = 0; c < structure.cols; ++c) {
                    nnhw::ZorbyCore* core = FullCore(structure, r, c);
                    if (core == nullptr) continue;
                    NeuronTargets& target = core->ccfg.targets[j];
                    const CoreAdr adr{row_t(r), col_t(c)};
                    const auto crosses = [&](int32_t dx, int32_t dy) {
                        return nnhw::EvaluatePortTransition(port, adr, dx, dy) != 0;
                    };
                    if (target.flags.ns_source() &&
                        crosses(target.neuron_state_target.dx(), target.neuron_state_target.dy())) {
                        crossings.push_back({&target, Kind::State});
                    }
                    if (target.flags.ath_spike_enable() &&
                        crosses(target.ath_spike_target.dx(), target.ath_spike_target.dy())) {
                        crossings.push_back({&target, Kind::Ath});
                    }
                    if (target.flags.bth_spike_enable() &&
                        crosses(target.bth_spike_target.dx(), target.bth_spike_target.dy())) {
                        crossings.push_back({&target, Kind::Bth});
                    }
                }
            }
            if (crossings.size() <= params_->vantorr_throughput) continue;
            const std::size_t excess = crossings.size() - params_->vantorr_throughput;
            // Draws are made with replacement. The same crossing may be drawn more than once, and
            // each draw adds to its removed counter.
            for (std::size_t i = 0; i < excess; ++i) {
                const Crossing& drawn = crossings[Below(*engine_, crossings.size())];
                switch (drawn.kind) {
                    case Kind::State:
                        drawn.target->flags.set_ns_source(false);
                        ++ns_removed;
                        break;
                    case Kind::Ath:
                        drawn.target->flags.set_ath_spike_enable(false);
                        ++ath_removed;
                        break;
                    case Kind::Bth:
                        drawn.target->flags.set_bth_spike_enable(false);
                        ++bth_removed;
                        break;
                }
            }
        }
    }
}

// One name=value pair per line. The dt bounds are converted to unsigned so that they print as
// numbers.
std::ostream& operator<<(std::ostream& out, const RandomAnn::Params& params) {
    out << "rnd_attempts=" << params.rnd_attempts << '\n'
        << "p2psi_cost=" << params.p2psi_cost << '\n'
        << "vantorr_cost=" << params.vantorr_cost << '\n'
        << "spike_ath_cost=" << params.spike_ath_cost << '\n'
        << "spike_bth_cost=" << params.spike_bth_cost << '\n'
        << "spike_resend_cost=" << params.spike_resend_cost << '\n'
        << "ns_cost=" << params.ns_cost << '\n'
        << "vantorr_throughput=" << params.vantorr_throughput << '\n'
        << "virt_adr_width=" << params.virt_adr_width << '\n'
        << "spike_pos_axons=" << params.spike_pos_axons << '\n'
        << "spike_dt_min=" << unsigned{params.spike_dt_min} << '\n'
        << "spike_dt_max=" << unsigned{params.spike_dt_max} << '\n'
        << "spike_self=" << params.spike_self << '\n'
        << "spike_ath_en=" << params.spike_ath_en << '\n'
        << "spike_bth_en=" << params.spike_bth_en << '\n'
        << "spike_resend_en=" << params.spike_resend_en << '\n'
        << "ns_en=" << params.ns_en << '\n'
        << "ns_shift=" << params.ns_shift << '\n'
        << "ns_self=" << params.ns_self << '\n'
        << "ns_only=" << params.ns_only << '\n'
        << "attempt_timeout=" << params.attempt_timeout << '\n';
    return out;
}

}  // namespace velk::test
