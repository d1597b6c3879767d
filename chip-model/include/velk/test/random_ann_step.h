#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include <velk/core_adr.h>
#include <velk/matrix.h>
#include <velk/nnhw/port.h>
#include <velk/nnhw/structure.h>
#include <velk/packets.h>

namespace velk::test {

// Draws one random input scenario for a configured grid: neuron-state and spike packets that
// enter the grid through its board ports, addressed to active cores or (transit packets) to
// points just outside the grid. The same seed gives the same scenario.
class RandomAnnStep {
public:
    struct Params {
        uint32_t rnd_attempts;
        uint32_t spike_min;
        uint32_t spike_max;
        double spike_transit;
        double spike_backward_ratio;
        uint8_t spike_dt_min;
        uint8_t spike_dt_max;
        uint32_t ns_min;
        uint32_t ns_max;
        double ns_transit;
        double ns_backward_ratio;
        uint16_t ns_shift;
    };

    // A position in or just outside the grid.
    struct CoreAdr {
        int32_t col = 0;
        int32_t row = 0;

        CoreAdr() = default;
        CoreAdr(int32_t row_, int32_t col_) : col(col_), row(row_) {}
        CoreAdr(row_t row_, col_t col_) : col(col_), row(row_) {}
    };

    struct Port {
        nnhw::Port port;
        int64_t index;
    };

    // Per core and axon: 0 none, 1 positive, 2 negative.
    using AxonClasses = Matrix<std::array<uint8_t, 512>>;

    // Throws quorl::Error -7 when a packet finds no acceptable candidate, and -2 for a count or
    // delay range whose maximum is below its minimum.
    const std::vector<ScenarioPacket>& GetRandomAnnStep(const nnhw::Structure& structure,
                                                        const Params& params,
                                                        const AxonClasses& axon_classes,
                                                        std::mt19937_64& engine);
    // 0 on success, -1 when a packet found no candidate within rnd_attempts - 1 tries.
    int CreateRandomAnnStep();

private:
    struct Draft {
        uint32_t line;
        int32_t dx;
        int32_t dy;
        CoreAdr destination;
    };
    // Offsets a packet field can carry.
    struct OffsetRange {
        int32_t min_dx;
        int32_t max_dx;
        int32_t min_dy;
        int32_t max_dy;
    };
    // Draws the entry line and destination of one packet through `port`; false when the tries
    // run out or there is no destination to draw.
    bool DrawCandidate(const Port& port, bool transit, const OffsetRange& range,
                       uint64_t backward_limit, uint64_t& backward_count, Draft& draft);

    const nnhw::Structure* structure_ = nullptr;
    const Params* params_ = nullptr;
    const AxonClasses* axon_classes_ = nullptr;
    std::mt19937_64* engine_ = nullptr;
    std::vector<Port> ports_;
    std::vector<CoreAdr> outside_;
    std::vector<CoreAdr> active_cores_;
    std::vector<ScenarioPacket> result_;
};

std::ostream& operator<<(std::ostream& out, const RandomAnnStep::Params& params);

}  // namespace velk::test
