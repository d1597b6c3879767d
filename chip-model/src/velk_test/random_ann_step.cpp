// Random input scenarios: neuron-state and spike packets that enter a configured grid through
// its board ports.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <quorl/error.h>
#include <velk/test/random_ann_step.h>
#include <velk/test/random_draws.h>

namespace velk::test {

namespace {

using random_draws::Below;
using random_draws::Canonical;
using random_draws::InRange;
using random_draws::TopBits;

// Tells whether a port lies on the grid edge its side names. For North and East the tangent must
// be 0, for South rows - 1 and for West cols - 1; only such ports get outside addresses and take
// part in scenarios.
bool OnGridBorder(const nnhw::Port& port, int32_t rows, int32_t cols) {
    switch (port.side) {
        case PortSide::North:
            return port.tangent == 0;
        case PortSide::South:
            return port.tangent == rows - 1;
        case PortSide::West:
            return port.tangent == cols - 1;
        case PortSide::East:
            return port.tangent == 0;
    }
    // Reached only for a side value outside the four cases, so such a port is skipped.
    return false;
}

}  // namespace

// Checks the three ranges and resets every per-call list. It keeps pointers to the arguments for
// the helper methods and builds a fresh scenario. The returned reference is to a member, so the
// next call rewrites it. Any -1 from CreateRandomAnnStep becomes error -7, whether it comes from
// exhausted attempts or from missing ports or destinations.
const std::vector<ScenarioPacket>& RandomAnnStep::GetRandomAnnStep(const nnhw::Structure& structure,
                                                                   const Params& params,
                                                                   const AxonClasses& axon_classes,
                                                                   std::mt19937_64& engine) {
    // A range whose maximum is below its minimum has no value to draw.
    const auto check_range = [](const char* name, uint64_t low, uint64_t high) {
        // For example, a spike_dt range of 5..3 throws error -2 with the text "spike_dt range 5..3
        // is empty".
        if (high < low) {
            const std::string message = std::string(name) + " range " + std::to_string(low) + ".." +
                                        std::to_string(high) + " is empty";
            throw quorl::Error(-2, __FILE__, __LINE__, message.c_str());
        }
    };
    check_range("spike count", params.spike_min, params.spike_max);
    check_range("neuron-state count", params.ns_min, params.ns_max);
    check_range("spike_dt", params.spike_dt_min, params.spike_dt_max);
    // The helpers only append to these lists, so leftovers from an earlier call must be cleared
    // first.
    ports_.clear();
    outside_.clear();
    active_cores_.clear();
    result_.clear();
    structure_ = &structure;
    params_ = &params;
    axon_classes_ = &axon_classes;
    engine_ = &engine;
    if (CreateRandomAnnStep() == -1) {
        throw quorl::Error(-7, __FILE__, __LINE__,
                           "Exceeded rnd_attempts parameter, function arguments may be incorrect");
    }
    return result_;
}

// Picks an entry lane on the port and a destination, and keeps the pair only if its offsets fall
// in range. Transit packets aim at addresses just outside the grid, others at active cores. Makes
// at most rnd_attempts - 1 tries, and returns false with draft untouched when none fits or there
// is no destination. backward_count lives in the caller, so the limit holds across all packets of
// one kind.
bool RandomAnnStep::DrawCandidate(const Port& port, bool transit, const OffsetRange& range,
                                  uint64_t backward_limit, uint64_t& backward_count, Draft& draft) {
    const std::vector<CoreAdr>& destinations = transit ? outside_ : active_cores_;
    if (destinations.empty()) return false;
    const nnhw::Port& p = port.port;
    const bool vertical = p.side == PortSide::North || p.side == PortSide::South;
    for (uint32_t attempt = 1; attempt < params_->rnd_attempts; ++attempt) {
        // m is an offset from port.first: for a port over lanes 4..7, m is drawn from 0..3 and the
        // entry lane is 4 + m.
        const auto m =
            static_cast<int32_t>(InRange(*engine_, 0, static_cast<uint64_t>(p.last - p.first)));
        // North and South ports hold the tangent as the row and run along columns; West and East
        // ports hold it as the column and run along rows.
        const CoreAdr entry =
            vertical ? CoreAdr(p.tangent, p.first + m) : CoreAdr(p.first + m, p.tangent);
        const CoreAdr destination = destinations[Below(*engine_, destinations.size())];
        // Entry (2, 5) and destination (4, 1) give dx = 5 - 1 = 4 and dy = 4 - 2 = 2.
        const int32_t dx = entry.col - destination.col;
        const int32_t dy = destination.row - entry.row;
        if (transit) {
            bool backward = false;
            // A transit destination counts as backward by the sign of dy for North and South ports
            // and by the sign of dx for West and East ports.
            switch (p.side) {
                case PortSide::North:
                    backward = dy < 0;
                    break;
                case PortSide::South:
                    backward = dy > 0;
                    break;
                case PortSide::West:
                    backward = dx < 0;
                    break;
                case PortSide::East:
                    backward = dx > 0;
                    break;
            }
            const bool straight =
                vertical ? destination.col == entry.col : destination.row == entry.row;
            // A backward destination in the entry's own column (vertical ports) or row (horizontal
            // ports) is always refused.
            if (backward && straight) continue;
            // Other backward destinations are counted, and once the count reaches backward_limit
            // they are refused. With limit 3 only the first two are kept, and with limit 0 none
            // are. The count rises even when the range test below then refuses the candidate.
            if (backward && ++backward_count >= backward_limit) continue;
        }
        // Both ends of each offset range are inclusive.
        if (dx < range.min_dx || dx > range.max_dx || dy < range.min_dy || dy > range.max_dy) {
            continue;
        }
        draft = {static_cast<uint32_t>(m % 16), dx, dy, destination};
        return true;
    }
    return false;
}

// Gathers usable ports and both kinds of destination, then draws the neuron-state packets and
// after them the spike packets into result_. Returns -1 as soon as one packet cannot be placed,
// leaving result_ partly filled, and 0 on success. All draws come from one engine in a fixed
// order, so the same seed and inputs give the same scenario.
int RandomAnnStep::CreateRandomAnnStep() {
    const nnhw::Structure& structure = *structure_;
    const Params& params = *params_;
    std::mt19937_64& engine = *engine_;

    // Slots that are negative, beyond the port list, off the grid edge or with first above last
    // are skipped.
    for (int64_t slot : structure.board_port_slots) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= structure.ports.size()) continue;
        const nnhw::Port& port = structure.ports[static_cast<std::size_t>(slot)];
        if (!OnGridBorder(port, structure.rows, structure.cols) || port.first > port.last) continue;
        // Each lane adds one address a step outside the grid on the port's side; a North port over
        // columns 0..3 adds (-1, 0) through (-1, 3).
        for (int32_t j = port.first; j <= port.last; ++j) {
            switch (port.side) {
                case PortSide::North:
                    outside_.emplace_back(-1, j);
                    break;
                case PortSide::South:
                    outside_.emplace_back(structure.rows, j);
                    break;
                case PortSide::West:
                    outside_.emplace_back(j, structure.cols);
                    break;
                case PortSide::East:
                    outside_.emplace_back(j, -1);
                    break;
            }
        }
        // index keeps the slot number, which each packet later carries as its port.
        ports_.push_back({port, slot});
    }
    // Cells are stored row by row but scanned column by column, so active_cores_ lists column 0
    // top to bottom first; this order decides which core a given draw picks.
    for (int32_t c = 0; c < structure.cols; ++c) {
        for (int32_t r = 0; r < structure.rows; ++r) {
            const nnhw::Core& cell =
                *structure.cores[static_cast<std::size_t>(r) * structure.cols + c];
            // Only active Zorby cells serve as non-transit destinations and as sources of spike
            // signs.
            if (cell.type == nnhw::Core::Type::Zorby && (cell.bits & nnhw::Core::kActiveBit) != 0) {
                active_cores_.emplace_back(r, c);
            }
        }
    }

    // The neuron-state count is drawn before the spike count; swapping them would change every
    // later draw for a given seed.
    const uint64_t ns_count = InRange(engine, params.ns_min, params.ns_max);
    const uint64_t spike_count = InRange(engine, params.spike_min, params.spike_max);
    result_.reserve(ns_count + spike_count);
    // Packets need at least one port, but with no ports an empty scenario still succeeds.
    if ((ns_count != 0 || spike_count != 0) && ports_.empty()) return -1;

    uint64_t backward_count = 0;
    // The limit is the ratio times the count, truncated: a ratio of 0.25 with 10 packets gives 2.
    const auto ns_backward_limit =
        static_cast<uint64_t>(params.ns_backward_ratio * static_cast<double>(ns_count));
    for (uint64_t k = 0; k < ns_count; ++k) {
        // Ports are used in turn: packet k goes to port k modulo the port count.
        const Port& port = ports_[k % ports_.size()];
        // Neurons are spread evenly over 0..511, shifted by ns_shift and capped at 511. With 4
        // packets and a shift of 10 they are 10, 138, 266 and 394.
        const uint64_t neuron = std::min<uint64_t>(
            511,
            static_cast<uint64_t>(static_cast<double>(k) / static_cast<double>(ns_count) * 512) +
                params.ns_shift);
        const auto value = static_cast<int16_t>(TopBits(engine, 15));
        const bool transit = Canonical(engine) <= params.ns_transit;
        Draft draft{};
        // Neuron-state offsets must lie in -4..3 for dx and -8..7 for dy.
        if (!DrawCandidate(port, transit, {-4, 3, -8, 7}, ns_backward_limit, backward_count, draft))
            return -1;
        Chip2ChipNeuronState packet;
        packet.set_line(draft.line);
        packet.set_dx(draft.dx);
        packet.set_dy(draft.dy);
        packet.set_ns(value);
        packet.set_neuron(static_cast<uint32_t>(neuron));
        packet.set_attempts(3);
        ScenarioPacket entry;
        entry.packet = packet;
        entry.set_port(static_cast<uint32_t>(port.index));
        result_.push_back(entry);
    }

    // Spike packets get their own backward count and limit, separate from the neuron-state ones.
    backward_count = 0;
    const auto spike_backward_limit =
        static_cast<uint64_t>(params.spike_backward_ratio * static_cast<double>(spike_count));
    for (uint64_t k = 0; k < spike_count; ++k) {
        const Port& port = ports_[k % ports_.size()];
        // dt is drawn between spike_dt_min and spike_dt_max and then reduced modulo 32, so a drawn
        // 40 becomes 8.
        const auto dt = static_cast<uint32_t>(
            (params.spike_dt_min + InRange(engine, 0, params.spike_dt_max - params.spike_dt_min)) %
            32);
        const auto axon = static_cast<uint32_t>(TopBits(engine, 9));
        // A spike needs an active core even when it is transit, since the sign draw below uses
        // one.
        if (active_cores_.empty()) return -1;
        // The sign core and axon are drawn for every spike before the transit choice, so the draw
        // sequence does not depend on that choice.
        const CoreAdr sign_core = active_cores_[Below(engine, active_cores_.size())];
        const auto sign_axon = static_cast<std::size_t>(TopBits(engine, 9));
        const bool transit_sign = (*axon_classes_)(sign_core.row, sign_core.col)[sign_axon] == 2;
        const bool transit = Canonical(engine) <= params.spike_transit;
        Draft draft{};
        if (!DrawCandidate(port, transit, {-256, 255, -256, 255}, spike_backward_limit,
                           backward_count, draft)) {
            return -1;
        }
        // A transit spike takes its sign from the drawn core; any other spike takes it from the
        // destination core's class of the chosen axon. Class 2 sets the sign.
        const bool sign =
            transit ? transit_sign
                    : (*axon_classes_)(draft.destination.row, draft.destination.col)[axon] == 2;
        Chip2ChipSpike packet;
        packet.set_line(draft.line);
        packet.set_dx(draft.dx);
        packet.set_dy(draft.dy);
        packet.set_axon(axon);
        packet.set_dt(dt);
        packet.set_sign(sign);
        packet.set_attempts(3);
        ScenarioPacket entry;
        entry.packet = packet;
        entry.set_port(static_cast<uint32_t>(port.index));
        result_.push_back(entry);
    }
    return 0;
}

// Writes each listed field as a name and a value on its own line. The dt bounds are widened to
// unsigned so they appear as numbers.
std::ostream& operator<<(std::ostream& out, const RandomAnnStep::Params& params) {
    out << "spike_min " << params.spike_min << std::endl
        << "spike_max " << params.spike_max << std::endl
        << "spike_transit " << params.spike_transit << std::endl
        << "spike_dt_min " << unsigned{params.spike_dt_min} << std::endl
        << "spike_dt_max " << unsigned{params.spike_dt_max} << std::endl
        << "ns_min " << params.ns_min << std::endl
        << "ns_max " << params.ns_max << std::endl
        << "ns_transit " << params.ns_transit << std::endl
        << "ns_shift " << params.ns_shift << std::endl;
    return out;
}

}  // namespace velk::test
