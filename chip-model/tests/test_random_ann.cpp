/*
 * Tests the random network generator and its random-draw primitives. The primitives are checked
 * against hand-written arithmetic run on a copy of the same engine, so both the values and the
 * number of engine outputs used must match. Generator tests run GetRandomAnn on small grids from
 * the support builders and inspect its public bookkeeping (core and axon lists, axon classes,
 * placement and removal counters) as well as the serialised result. Together they pin down
 * determinism per seed, how the positive share picks axon classes, virtual cores behind board
 * ports, reach and class rules for targets, loop-free resend chains, port throughput, range errors
 * and the parameters' text form.
 */
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/test/random_ann.h>
#include <velk/test/random_draws.h>

#include "support/grid_builder.h"

namespace velk::test {
namespace {

using testing::BusyNetworkParams;
using testing::FullCoreAt;
using testing::MakePort;
using testing::PortedGrid;
using testing::QuietGrid;

// Serialises a structure into a buffer of exactly BinSize() bytes so whole networks can be
// compared with ==.
std::vector<char> Image(const nnhw::Structure& structure) {
    std::vector<char> image(structure.BinSize());
    structure.ToBin(image.data());
    return image;
}

// Each primitive runs on engine while the test repeats the expected arithmetic on copy, an
// identical engine.
TEST(RandomDraws, PrimitivesFollowTheEngineOutput) {
    std::mt19937_64 engine(99);
    std::mt19937_64 copy = engine;
    // Nine top bits of a 64-bit output means a right shift by 64 - 9 = 55.
    EXPECT_EQ(random_draws::TopBits(engine, 9), copy() >> 55);
    EXPECT_EQ(random_draws::Canonical(engine), static_cast<double>(copy()) * 0x1p-64);
    // A power of two never rejects: the result is the top bits.
    EXPECT_EQ(random_draws::Below(engine, 8), copy() >> 61);
    // For the last n, 2^63 + 1, the threshold (2^64 - n) mod n equals 2^63 - 1, so close to half
    // the draws are redrawn.
    for (uint64_t n : {3ull, 10ull, 1000ull, (1ull << 63) + 1}) {
        // Multiply-and-reject written out: the high half of x * n, redrawn while the low half
        // falls below (2^64 - n) mod n.
        const uint64_t threshold = (0 - n) % n;
        unsigned __int128 product;
        do {
            product = static_cast<unsigned __int128>(copy()) * n;
        } while (static_cast<uint64_t>(product) < threshold);
        EXPECT_EQ(random_draws::Below(engine, n), static_cast<uint64_t>(product >> 64)) << n;
    }
    // Equal engine states show that each primitive used exactly as many outputs as the model,
    // redraws included.
    EXPECT_EQ(engine, copy);
}

TEST(RandomDraws, CanonicalStaysBelowOne) {
    // An engine output of all ones rounds to 2^64 as a double.
    std::mt19937_64 engine;
    // ASSERT stops the loop at the first draw that is not below 1.0.
    for (int i = 0; i < 1000; ++i) ASSERT_LT(random_draws::Canonical(engine), 1.0);
    EXPECT_EQ(static_cast<double>(~uint64_t{0}) * 0x1p-64, 1.0);
}

// The same generator object serves all three calls, so the match also shows that nothing left over
// from one call changes the next result.
TEST(RandomAnnGenerator, SameSeedGivesTheSameImageAndAnotherSeedAnother) {
    const nnhw::Structure grid = PortedGrid(3, 4);
    const RandomAnn::Params params = BusyNetworkParams();
    RandomAnn generator;
    std::mt19937_64 first(7);
    std::mt19937_64 second(7);
    std::mt19937_64 other(8);
    const auto image = Image(generator.GetRandomAnn(grid, params, first));
    EXPECT_EQ(Image(generator.GetRandomAnn(grid, params, second)), image);
    EXPECT_NE(Image(generator.GetRandomAnn(grid, params, other)), image);
}

// Class 1 marks a positive axon and class 2 a negative one; shares of 0 and -1 make every axon
// negative, and shares of 1 and 2 make every axon positive.
TEST(RandomAnnGenerator, PositiveShareDecidesTheAxonClasses) {
    struct Case {
        double share;
        uint8_t expected_class;
    };
    for (const Case& c : {Case{0.0, 2}, Case{-1.0, 2}, Case{1.0, 1}, Case{2.0, 1}}) {
        RandomAnn::Params params = BusyNetworkParams();
        params.spike_pos_axons = c.share;
        // Width 0 adds no virtual cores, so only the 2 × 2 × 512 real axons are counted.
        params.virt_adr_width = 0;
        RandomAnn generator;
        std::mt19937_64 engine(1);
        generator.GetRandomAnn(QuietGrid(2, 2), params, engine);
        for (const auto& classes : generator.axon_classes.data) {
            for (uint8_t value : classes) ASSERT_EQ(value, c.expected_class) << c.share;
        }
        // The real count of the chosen class holds all 4 × 512 axons, and the list of the other
        // class stays empty.
        EXPECT_EQ(
            c.expected_class == 1 ? generator.real_positive_count : generator.real_negative_count,
            4u * 512);
        EXPECT_EQ(c.expected_class == 1 ? generator.negative_axons.size()
                                        : generator.positive_axons.size(),
                  0u);
    }
}

// Setting bit 4 in every core's bits leaves the grid without active cores. The generator then
// lists no cores or axons and writes only each core's header, leaving ccfg and ncfg as they were.
TEST(RandomAnnGenerator, GridWithoutActiveCoresOnlyGetsHeaders) {
    nnhw::Structure grid = QuietGrid(2, 2);
    for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 2; ++c)
            FullCoreAt(grid, r, c).bits = nnhw::Core::kDefaultBits | (1u << 4);
    }
    RandomAnn generator;
    std::mt19937_64 engine(1);
    nnhw::Structure result = generator.GetRandomAnn(grid, BusyNetworkParams(), engine);
    EXPECT_TRUE(generator.core_list.empty());
    EXPECT_TRUE(generator.positive_axons.empty());
    EXPECT_TRUE(generator.negative_axons.empty());
    for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 2; ++c) {
            const nnhw::ZorbyCore& core = FullCoreAt(result, r, c);
            // The word packs type 3 in the lowest bits, the attempt timeout 1000 from bit 8
            // upwards and a single flag at bit 26.
            EXPECT_EQ(core.hdr.Word(), 3u | 1000u << 8 | 1u << 26) << "type 3, timeout, south";
            EXPECT_TRUE(core.ccfg == FullCoreAt(grid, r, c).ccfg);
            EXPECT_TRUE(core.ncfg == FullCoreAt(grid, r, c).ncfg);
        }
    }
}

// Only the north port lies on the 2 × 5 grid's edge (row 0), so only slot 3 yields virtual cores:
// virt_adr_width gives rows -2 and -1 above the edge, times the port's columns 2 and 3, making 4
// cores after the 10 real ones.
TEST(RandomAnnGenerator, BoardPortAddsVirtualCoresBeyondTheEdge) {
    nnhw::Structure grid = QuietGrid(2, 5);
    grid.ports = {
        MakePort(nnhw::Port::Type::HostPort, PortSide::North, 2, 3, 0),
        MakePort(nnhw::Port::Type::HostPort, PortSide::South, 0, 1, 0)};  // not on the edge
    grid.board_port_slots[3] = 0;
    grid.board_port_slots[5] = 1;
    RandomAnn::Params params = BusyNetworkParams();
    params.virt_adr_width = 2;
    RandomAnn generator;
    std::mt19937_64 engine(3);
    generator.GetRandomAnn(grid, params, engine);
    ASSERT_EQ(generator.core_list.size(), 10u + 4u);
    // Virtual cores are listed column by column, with rows ascending within each column.
    const std::vector<RandomAnn::AxonAdr> expected = {
        {-2, 2, 0}, {-1, 2, 0}, {-2, 3, 0}, {-1, 3, 0}};
    EXPECT_EQ(std::vector<RandomAnn::AxonAdr>(generator.core_list.begin() + 10,
                                              generator.core_list.end()),
              expected);
    // Each virtual core adds all 512 of its axons to both lists; the last one added is axon 511 of
    // core (-1, 3).
    EXPECT_EQ(generator.positive_axons.size(), generator.real_positive_count + 4 * 512);
    EXPECT_EQ(generator.negative_axons.size(), generator.real_negative_count + 4 * 512);
    EXPECT_EQ(generator.positive_axons.back(), RandomAnn::AxonAdr(-1, 3, 511));
}

// Every switched-on target of the generated network lies within its field's reach and leads to
// an axon of the right class (or a virtual core beyond a board port).
TEST(RandomAnnGenerator, TargetsRespectReachAndAxonClasses) {
    const nnhw::Structure grid = PortedGrid(3, 4);
    RandomAnn::Params params = BusyNetworkParams();
    // ns_shift 100 requires that a neuron-state target's neuron index differ from its source
    // neuron by at least 100.
    params.ns_shift = 100;
    RandomAnn generator;
    std::mt19937_64 engine(5);
    nnhw::Structure result = generator.GetRandomAnn(grid, params, engine);
    // Rows outside 0..2 are virtual cores beyond the board ports; class 3 accepts either spike
    // class there.
    const auto class_at = [&](int32_t row, int32_t col, uint32_t axon) -> int {
        if (row < 0 || row >= 3) return 3;  // virtual: both classes
        return generator.axon_classes(row, col)[axon];
    };
    int checked = 0;
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            const nnhw::ZorbyCore& core = FullCoreAt(result, r, c);
            for (int32_t n = 0; n < 512; ++n) {
                const NeuronTargets& t = core.ccfg.targets[static_cast<std::size_t>(n)];
                EXPECT_EQ(t.reserved, (std::array<uint8_t, 4>{}));
                if (t.flags.ns_source()) {
                    // Destinations follow row + dy, column - dx; neuron-state targets may land one
                    // row past the north or south edge but never off the sides.
                    const int32_t to_row = r + t.neuron_state_target.dy();
                    const int32_t to_col = c - t.neuron_state_target.dx();
                    EXPECT_TRUE((to_row >= -1 && to_row <= 3) && to_col >= 0 && to_col < 4);
                    EXPECT_GE(std::abs(static_cast<int32_t>(t.neuron_state_target.neuron()) - n),
                              100);
                    ++checked;
                }
                for (const auto& [enabled, target, wanted] :
                     {std::tuple{t.flags.ath_spike_enable(), t.ath_spike_target, 1},
                      std::tuple{t.flags.bth_spike_enable(), t.bth_spike_target, 2}}) {
                    if (!enabled) continue;
                    const int cls = class_at(r + target.dy(), c - target.dx(), target.axon());
                    EXPECT_TRUE(cls == wanted || cls == 3)
                        << "core " << r << "," << c << " neuron " << n;
                    ++checked;
                }
            }
        }
    }
    // Requiring more checks than the 3 × 4 × 512 = 6144 neurons rules out a run in which almost
    // nothing was switched on.
    EXPECT_GT(checked, 3 * 4 * 512);
    EXPECT_EQ(FullCoreAt(result, 1, 1).hdr.attempt_timeout(), 1000u);
}

// With no placement attempts every target stays off. With the resend share at 1.0, each of the 6 ×
// 512 = 3072 per-core entries is counted once in every not-placed counter.
TEST(RandomAnnGenerator, NoAttemptsSwitchEveryTargetOffAndCountsIt) {
    RandomAnn::Params params = BusyNetworkParams();
    params.rnd_attempts = 0;
    params.spike_resend_en = 1.0;
    RandomAnn generator;
    std::mt19937_64 engine(2);
    nnhw::Structure result = generator.GetRandomAnn(QuietGrid(2, 3), params, engine);
    for (const auto& cell : result.cores) {
        for (const NeuronTargets& t : nnhw::CoreMatrix::AsZorby(cell)->ccfg.targets) {
            ASSERT_FALSE(t.flags.ns_source());
            ASSERT_FALSE(t.flags.ath_spike_enable());
            ASSERT_FALSE(t.flags.bth_spike_enable());
        }
    }
    EXPECT_EQ(generator.ns_not_placed, 6u * 512);
    EXPECT_EQ(generator.ath_not_placed, 6u * 512);
    EXPECT_EQ(generator.bth_not_placed, 6u * 512);
    EXPECT_EQ(generator.resend_not_placed, 6u * 512);
}

TEST(RandomAnnGenerator, ResendChainsNeverLoop) {
    RandomAnn::Params params = BusyNetworkParams();
    // A high resend share on three seeds makes long chains likely.
    params.spike_resend_en = 0.9;
    params.spike_dt_max = 0;
    for (uint64_t seed : {1u, 2u, 3u}) {
        RandomAnn generator;
        std::mt19937_64 engine(seed);
        nnhw::Structure result = generator.GetRandomAnn(PortedGrid(2, 3), params, engine);
        for (int32_t r = 0; r < 2; ++r) {
            for (int32_t c = 0; c < 3; ++c) {
                for (uint32_t k = 0; k < 512; ++k) {
                    std::set<std::tuple<int32_t, int32_t, uint32_t>> seen;
                    int32_t row = r;
                    int32_t col = c;
                    uint32_t axon = k;
                    // Follow each axon's resend target from core to core. A target pointing back
                    // at the same axon ends the chain, and so does leaving the grid; any address
                    // seen twice would be a loop.
                    while (row >= 0 && row < 2 && col >= 0 && col < 3) {
                        ASSERT_TRUE(seen.insert({row, col, axon}).second)
                            << "loop from " << r << "," << c << "," << k;
                        const SpikeTarget t = FullCoreAt(result, row, col).ccfg.axon_resend[axon];
                        if (t.dx() == 0 && t.dy() == 0 && t.axon() == axon) break;
                        // Same row + dy, column - dx convention as for the neuron targets.
                        row += t.dy();
                        col -= t.dx();
                        axon = t.axon();
                    }
                }
            }
        }
    }
}

TEST(RandomAnnGenerator, AnalysisPortThroughputThinsCrossingTargets) {
    nnhw::Structure grid = QuietGrid(2, 4);
    // Between columns 1 and 2, over both rows.
    grid.ports = {MakePort(nnhw::Port::Type::AnalysisDvantorrPort, PortSide::West, 0, 1, 1)};
    RandomAnn::Params params = BusyNetworkParams();
    params.spike_ath_cost = 40;
    params.spike_bth_cost = 40;
    params.ns_cost = 40;
    uint64_t removed_with_room = 0;
    // Both runs use seed 4 and identical costs, so only vantorr_throughput differs: with
    // throughput 0 over a hundred crossing targets are removed, with 1000 none are.
    for (uint32_t throughput : {0u, 1000u}) {
        params.vantorr_throughput = throughput;
        RandomAnn generator;
        std::mt19937_64 engine(4);
        generator.GetRandomAnn(grid, params, engine);
        const uint64_t removed =
            generator.ath_removed + generator.bth_removed + generator.ns_removed;
        if (throughput == 0) {
            EXPECT_GT(removed, 100u);
        } else {
            removed_with_room = removed;
        }
    }
    EXPECT_EQ(removed_with_room, 0u);
}

TEST(RandomAnnGenerator, EmptyDelayRangeIsRefused) {
    RandomAnn::Params params = BusyNetworkParams();
    params.spike_dt_min = 9;
    params.spike_dt_max = 8;
    RandomAnn generator;
    std::mt19937_64 engine(1);
    // A minimum above the maximum throws quorl::Error with code -2 and a message naming the range;
    // returning normally records a failure.
    try {
        generator.GetRandomAnn(QuietGrid(1, 1), params, engine);
        ADD_FAILURE() << "no error";
    } catch (const quorl::Error& error) {
        EXPECT_EQ(error.code(), -2);
        EXPECT_STREQ(error.MessageOrEmpty(), "spike_dt range 9..8 is empty");
    }
}

// Fields print as name=value, one per line, starting at rnd_attempts; spike_dt_min is set to 2 so
// the printed value must come from the object.
TEST(RandomAnnGenerator, ParamsTextListsEveryFieldButTheFirst) {
    RandomAnn::Params params = BusyNetworkParams();
    params.spike_dt_min = 2;
    std::ostringstream text;
    text << params;
    EXPECT_EQ(text.str(),
              "rnd_attempts=20\np2psi_cost=1\nvantorr_cost=2\nspike_ath_cost=4\nspike_bth_cost=4\n"
              "spike_resend_cost=4\nns_cost=4\nvantorr_throughput=4\nvirt_adr_width=1\n"
              "spike_pos_axons=0.5\nspike_dt_min=2\nspike_dt_max=31\nspike_self=1\n"
              "spike_ath_en=0.5\nspike_bth_en=0.5\nspike_resend_en=0.3\nns_en=0.3\nns_shift=0\n"
              "ns_self=1\nns_only=0\nattempt_timeout=1000\n");
}

}  // namespace
}  // namespace velk::test
