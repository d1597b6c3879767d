#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include <velk/core_adr.h>
#include <velk/core_configuration.h>
#include <velk/matrix.h>
#include <velk/nnhw/structure.h>

namespace velk::test {

// A core configuration that can fill itself with random values.
class CoreConfiguration : public velk::CoreConfiguration {
public:
    // Random re-send targets, spike targets, switches (`bth_spike_enable` kept) and
    // neuron-state targets.
    void Randomize(std::mt19937_64& engine);
};
static_assert(sizeof(CoreConfiguration) == sizeof(velk::CoreConfiguration));

// Generator of random but well-formed configured networks for a grid: every active full core
// gets random neuron parameters and targets within the reach of the packet fields and a cost
// model of the links, re-send loops are cut, and targets crossing an analysis port are thinned
// to its throughput. The same seed gives the same network.
class RandomAnn {
public:
    // Every field is set by the caller.
    struct Params {
        bool force_do_not_save;
        uint32_t rnd_attempts;
        uint32_t p2psi_cost;
        uint32_t vantorr_cost;
        uint32_t spike_ath_cost;
        uint32_t spike_bth_cost;
        uint32_t spike_resend_cost;
        uint32_t ns_cost;
        uint32_t vantorr_throughput;
        uint32_t virt_adr_width;
        double spike_pos_axons;
        uint8_t spike_dt_min;
        uint8_t spike_dt_max;
        bool spike_self;
        double spike_ath_en;
        double spike_bth_en;
        double spike_resend_en;
        double ns_en;
        uint16_t ns_shift;
        bool ns_self;
        bool ns_only;
        uint16_t attempt_timeout;
    };

    // One axon of one core (a core of the grid or a virtual core beyond a board port).
    struct AxonAdr {
        int32_t col = 0;
        int32_t row = 0;
        uint16_t axon = 0;

        AxonAdr() = default;
        AxonAdr(row_t row_, col_t col_, uint16_t axon_) : col(col_), row(row_), axon(axon_) {}
        AxonAdr(int32_t row_, int32_t col_, uint16_t axon_) : col(col_), row(row_), axon(axon_) {}
        friend bool operator==(const AxonAdr&, const AxonAdr&) = default;
    };

    // Axon class of each axon: 0 core not active, 1 positive, 2 negative.
    using AxonClasses = std::array<uint8_t, 512>;

    // Throws quorl::Error -2 when spike_dt_max is below spike_dt_min.
    nnhw::Structure GetRandomAnn(const nnhw::Structure& structure, const Params& params,
                                 std::mt19937_64& engine);

    void MakeRandomCfg();
    void MakeVirtualAdrs();
    void BreakSpikeResendLoops();
    void DecimateVantorrTargets();

    Matrix<AxonClasses> axon_classes;
    std::vector<AxonAdr> positive_axons;
    std::vector<AxonAdr> negative_axons;
    std::vector<AxonAdr> core_list;
    uint64_t real_positive_count = 0;
    uint64_t real_negative_count = 0;
    uint64_t ns_not_placed = 0;
    uint64_t ath_not_placed = 0;
    uint64_t bth_not_placed = 0;
    uint64_t resend_not_placed = 0;
    uint64_t ath_removed = 0;
    uint64_t bth_removed = 0;
    uint64_t ns_removed = 0;

private:
    struct Candidate {
        bool drawn = false;
        bool taken = false;
        int32_t dx = 0;
        int32_t dy = 0;
        uint16_t axon = 0;
    };

    void RandomizeCore(int32_t row, int32_t col);
    // Draws up to rnd_attempts candidates from `pool` for a target of the core at (row, col).
    Candidate SearchTarget(int32_t row, int32_t col, const std::vector<AxonAdr>& pool,
                           bool allow_self, int32_t min_dx, int32_t max_dx, int32_t min_dy,
                           int32_t max_dy, uint32_t cost_limit);
    // Writes a spike target from a search: offsets and axon of its candidate, a random delay.
    void WriteSpikeTarget(SpikeTarget& target, const Candidate& candidate);
    uint64_t LinkCost(int32_t row, int32_t col, PortSide side) const;
    uint64_t Cost(int32_t row, int32_t col, int32_t to_row, int32_t to_col) const;
    void AddVirtualCore(int32_t row, int32_t col);

    nnhw::Structure* structure_ = nullptr;
    const Params* params_ = nullptr;
    std::mt19937_64* engine_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const RandomAnn::Params& params);

}  // namespace velk::test
