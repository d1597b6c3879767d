/*
 * Tests how a GmCore handles packets. Spikes are written into scheduler slots, and the axon
 * re-send table chains them to other axons or sends them out through a link. Re-send cycles are
 * cut, and the outgoing link is picked from the offset and the port enables. SpikeInfo and
 * NeuronStateInfo build packets. Sinks records what leaves on each side, and HopByHopGrid wires
 * six cores' links into each other's imports so a packet moves one core per hop. Most tests start
 * from CoreWithoutResends so that only the entries they set can forward anything.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <velk/gm_core.h>

#include "support/recording_sink.h"

namespace velk {
namespace {

using Side = GmCore::Side;

// Fixes attempts at 3 and uses type Normal, which the imports pass on, while a Suspend packet is
// dropped.
SmdPacketInfo SpikeInfo(int32_t dx, int32_t dy, uint32_t axon, uint32_t dt, bool sign) {
    Chip2ChipSpike spike;
    spike.set_dx(dx);
    spike.set_dy(dy);
    spike.set_axon(axon);
    spike.set_dt(dt);
    spike.set_sign(sign);
    spike.set_attempts(3);
    return {spike, SmdPacketInfo::Type::Normal};
}

// Sets no attempts count, yet the hop test still finds 3 on the forwarded state.
SmdPacketInfo NeuronStateInfo(int32_t dx, int32_t dy, uint32_t neuron, int16_t value) {
    Chip2ChipNeuronState state;
    state.set_dx(dx);
    state.set_dy(dy);
    state.set_neuron(neuron);
    state.set_ns(value);
    return {state, SmdPacketInfo::Type::Normal};
}

// A core whose re-send table holds no re-sends (each entry points back to its own axon).
std::unique_ptr<GmCore> CoreWithoutResends() {
    auto core = std::make_unique<GmCore>(nullptr);
    // An untouched all-zero entry copies the spike to axon 0 (see
    // AllZeroEntryResendsToAxonZeroOfTheSameCore). Each of the 512 entries is therefore aimed at
    // its own axon, which the cycle cut stops at once.
    for (uint32_t axon = 0; axon < 512; ++axon) core->axon_resend[axon].set_axon(axon);
    return core;
}

struct Sinks {
    testing::RecordingSink north, south, west, east;

    // Stores pointers to this struct's members, so the Sinks must outlive every post made to the
    // core.
    void Connect(GmCore& core) {
        core.north_link = &north;
        core.south_link = &south;
        core.west_link = &west;
        core.east_link = &east;
    }
    // The side whose sink got the only packet sent, or Inner when none was sent.
    Side Used() const {
        // Checks the sides in the order north, south, west, east; together with the Count() <= 1
        // check, this names the one side used.
        const std::array<std::pair<Side, const testing::RecordingSink*>, 4> all = {
            {{Side::North, &north},
             {Side::South, &south},
             {Side::West, &west},
             {Side::East, &east}}};
        for (const auto& [side, sink] : all) {
            if (!sink->packets.empty()) return side;
        }
        return Side::Inner;
    }
    std::size_t Count() const {
        return north.packets.size() + south.packets.size() + west.packets.size() +
               east.packets.size();
    }
};

TEST(SpikeDelivery, WritesSignIntoSlotOfItsDeliveryTickFromAnySide) {
    // Every arrival side, Inner included, must give the same slot write.
    for (Side side : {Side::Inner, Side::North, Side::South, Side::West, Side::East}) {
        auto core = CoreWithoutResends();
        SmdPacketInfo positive = SpikeInfo(0, 0, 17, 9, false);
        core->PostPacket(&positive, side);
        // The spike's dt of 9 is the delivery slot; a positive spike stores 1 and a negative one
        // stores 2.
        EXPECT_EQ(core->scheduler_.Get(9, 17), 1);
        SmdPacketInfo negative = SpikeInfo(0, 0, 17, 9, true);
        core->PostPacket(&negative, side);
        EXPECT_EQ(core->scheduler_.Get(9, 17), 2) << "a later spike overwrites";
        // Both spikes hit axon 17, so the slot still counts a single active axon.
        EXPECT_EQ(core->scheduler_.View(9).active_count, 1u);
    }
}

TEST(SpikeDelivery, ImportsIgnorePacketsThatAreNotNormal) {
    auto core = CoreWithoutResends();
    SmdPacketInfo info = SpikeInfo(0, 0, 3, 1, false);
    // The Suspend copy leaves slot 1 empty; the same info set back to Normal is then delivered
    // through a different import.
    info.type = SmdPacketInfo::Type::Suspend;
    core->north_import.PostPacket(&info);
    EXPECT_EQ(core->scheduler_.Get(1, 3), 0);
    info.type = SmdPacketInfo::Type::Normal;
    core->west_import.PostPacket(&info);
    EXPECT_EQ(core->scheduler_.Get(1, 3), 1);
}

TEST(Resend, AllZeroEntryResendsToAxonZeroOfTheSameCore) {
    // A plain core keeps its all-zero re-send table.
    auto core = std::make_unique<GmCore>(nullptr);
    SmdPacketInfo info = SpikeInfo(0, 0, 40, 6, true);
    core->PostPacket(&info, Side::North);
    // Axon 40 gets the negative value 2, and its zero entry copies it to axon 0 in the same slot
    // because that entry's dt is 0.
    EXPECT_EQ(core->scheduler_.Get(6, 40), 2);
    EXPECT_EQ(core->scheduler_.Get(6, 0), 2);
}

TEST(Resend, ChainLandsInSlotsOfAccumulatedDelays) {
    auto core = CoreWithoutResends();
    // Clears the self-pointing entry before giving it a new axon and delay.
    core->axon_resend[1] = SpikeTarget{};
    core->axon_resend[1].set_axon(2);
    core->axon_resend[1].set_dt(1);
    core->axon_resend[2].set_axon(3);
    core->axon_resend[2].set_dt(30);
    SmdPacketInfo info = SpikeInfo(0, 0, 1, 4, false);
    // Axon 1 lands at tick 4. Its entry adds 1 to reach axon 2 at tick 5, and axon 2's entry adds
    // 30 to reach axon 3 at 35 mod 32 = 3; axon 3 points to itself, so the chain ends there.
    core->PostPacket(&info, Side::South);
    EXPECT_EQ(core->scheduler_.Get(4, 1), 1);
    EXPECT_EQ(core->scheduler_.Get(5, 2), 1);
    EXPECT_EQ(core->scheduler_.Get(3, 3), 1) << "(5 + 30) mod 32";
}

TEST(Resend, LeavesThroughALinkWithDelayAddedToTheDeliveryTick) {
    auto core = CoreWithoutResends();
    Sinks sinks;
    sinks.Connect(*core);
    // A dx of 1 sends this re-send out through the east link instead of into this core.
    core->axon_resend[8].set_dx(1);
    core->axon_resend[8].set_axon(99);
    core->axon_resend[8].set_dt(2);
    SmdPacketInfo info = SpikeInfo(0, 0, 8, 31, true);
    core->PostPacket(&info, Side::West);
    ASSERT_EQ(sinks.east.packets.size(), 1u);
    const Chip2ChipSpike sent(sinks.east.packets[0].packet);
    EXPECT_EQ(sent.axon(), 99u);
    // Delivery tick 31 plus delay 2 is 33, which wraps to 1.
    EXPECT_EQ(sent.dt(), 1u);
    EXPECT_EQ(sent.sign(), 1u);
    // The hop east used up the single step of dx.
    EXPECT_EQ(sent.dx(), 0);
}

TEST(Resend, CycleInsideOneCoreIsCut) {
    auto core = CoreWithoutResends();
    core->axon_resend[5].set_axon(6);
    core->axon_resend[6].set_axon(5);
    SmdPacketInfo info = SpikeInfo(0, 0, 5, 2, false);
    // Axon 5 re-sends to 6 and 6 re-sends back to 5; the post returns with both axons set, so the
    // loop is stopped.
    core->PostPacket(&info, Side::Inner);
    EXPECT_EQ(core->scheduler_.Get(2, 5), 1);
    EXPECT_EQ(core->scheduler_.Get(2, 6), 1);
}

TEST(Resend, CycleBetweenTwoCoresIsCut) {
    // a is east of b: a's west link leads into b's east import and back.
    auto a = CoreWithoutResends();
    auto b = CoreWithoutResends();
    // Each core's link points into the other core's import, so a copy leaving a enters b, and b's
    // re-send heads back into a.
    a->west_link = &b->east_import;
    b->east_link = &a->west_import;
    a->axon_resend[7].set_dx(-1);
    a->axon_resend[7].set_axon(7);
    b->axon_resend[7].set_dx(1);
    b->axon_resend[7].set_axon(7);
    SmdPacketInfo info = SpikeInfo(0, 0, 7, 0, true);
    a->PostPacket(&info, Side::Inner);
    // Both copies keep the negative sign and delay 0, and the post returns, so the ping-pong
    // between the cores ends.
    EXPECT_EQ(a->scheduler_.Get(0, 7), 2);
    EXPECT_EQ(b->scheduler_.Get(0, 7), 2);
}

struct PreferenceCase {
    int32_t dx;
    int32_t dy;
    // Enables of north, south, west, east.
    std::array<bool, 4> enables;
    // When true, the enables are not consulted and the first side in the preference order is taken
    // even if every enable is off.
    bool ignore_port_enables;
    Side expected;  // Inner: dropped
};

TEST(LinkPreference, FirstUsableLinkOfTheTableIsTaken) {
    const std::array<bool, 4> all{true, true, true, true};
    // Rows are grouped by offset and switch enables off one at a time. With dy 3 the order is
    // south, west, east, and the packet is dropped when only north is left. With dx 2 and dy 2 the
    // order is east, south, north, west.
    const std::vector<PreferenceCase> cases = {
        {0, 3, all, false, Side::South},
        {0, 3, {true, false, true, true}, false, Side::West},
        {0, 3, {true, false, false, true}, false, Side::East},
        {0, 3, {true, false, false, false}, false, Side::Inner},
        {0, 3, {false, false, false, false}, true, Side::South},
        {0, -3, all, false, Side::North},
        {0, -3, {false, true, false, true}, false, Side::East},
        {2, 2, all, false, Side::East},
        {2, 2, {true, true, true, false}, false, Side::South},
        {2, 2, {true, false, true, false}, false, Side::North},
        {2, 2, {false, false, true, false}, false, Side::West},
        {1, 0, all, false, Side::East},
        {1, 0, {true, true, true, false}, false, Side::North},
        {1, 0, {false, true, true, false}, false, Side::South},
        {1, 0, {false, false, true, false}, false, Side::Inner},
        {1, 0, {false, false, false, false}, true, Side::East},
        {2, -1, {false, true, true, false}, false, Side::South},
        {2, -1, {false, false, true, false}, false, Side::West},
        {-2, 2, all, false, Side::West},
        {-2, 2, {true, true, false, true}, false, Side::South},
        {-2, 2, {true, false, false, true}, false, Side::North},
        {-2, 2, {false, false, false, true}, false, Side::East},
        {-1, 0, {true, true, false, true}, false, Side::North},
        {-1, 0, {false, true, false, true}, false, Side::South},
        {-1, 0, {false, false, false, true}, false, Side::Inner},
        {-2, -2, {false, true, false, true}, false, Side::South},
        {-2, -2, {false, false, false, true}, false, Side::East},
    };
    for (const PreferenceCase& c : cases) {
        for (bool neuron_state : {false, true}) {
            // Neuron-state offsets are exercised only within dx -4..3 and dy -8..7, so any case
            // outside that range runs as a spike alone.
            if (neuron_state && (c.dx < -4 || c.dx > 3 || c.dy < -8 || c.dy > 7)) continue;
            auto core = CoreWithoutResends();
            Sinks sinks;
            sinks.Connect(*core);
            core->north_enable = c.enables[0];
            core->south_enable = c.enables[1];
            core->west_enable = c.enables[2];
            core->east_enable = c.enables[3];
            core->ignore_port_enables = c.ignore_port_enables;
            SmdPacketInfo info = neuron_state ? NeuronStateInfo(c.dx, c.dy, 4, -3)
                                              : SpikeInfo(c.dx, c.dy, 4, 0, false);
            core->PostPacket(&info, Side::Inner);
            EXPECT_EQ(sinks.Used(), c.expected)
                << "dx " << c.dx << " dy " << c.dy << (neuron_state ? " state" : " spike");
            // Whatever side is chosen, one post sends at most one packet.
            EXPECT_LE(sinks.Count(), 1u);
        }
    }
}

TEST(LinkPreference, HopMovesTheOffsetOneStepInItsFieldWidth) {
    auto core = CoreWithoutResends();
    Sinks sinks;
    sinks.Connect(*core);
    // With only the west link enabled, the offset (3, 1) can leave only westward.
    core->ignore_port_enables = false;
    core->north_enable = false;
    core->south_enable = false;
    core->east_enable = false;
    SmdPacketInfo state = NeuronStateInfo(3, 1, 4, 77);
    core->PostPacket(&state, Side::Inner);
    ASSERT_EQ(sinks.west.packets.size(), 1u);
    const Chip2ChipNeuronState sent(sinks.west.packets[0].packet);
    EXPECT_EQ(sent.dx(), -4) << "3 + 1 wraps in 3 bits";
    EXPECT_EQ(sent.dy(), 1);
    EXPECT_EQ(sent.ns(), 77);
    // NeuronStateInfo set no attempts count, yet the forwarded state carries 3.
    EXPECT_EQ(sent.attempts(), 3u);
}

TEST(LinkPreference, NullLinkDropsThePacket) {
    auto core = CoreWithoutResends();
    SmdPacketInfo info = SpikeInfo(1, 0, 4, 0, false);
    core->PostPacket(&info, Side::Inner);  // east link is null: nothing happens
    SmdPacketInfo state = NeuronStateInfo(0, -1, 4, 1);
    // dy -1 would head north, whose link is also null; both posts must return without sending.
    core->PostPacket(&state, Side::Inner);
    SUCCEED();
}

// Six cores linked hop by hop: 2 rows x 3 columns, column 0 on the east.
class HopByHopGrid : public ::testing::Test {
protected:
    // ignore_port_enables is set false so each core's enables decide the route.
    void SetUp() override {
        for (auto& row : cores) {
            for (auto& core : row) {
                core = CoreWithoutResends();
                core->ignore_port_enables = false;
            }
        }
        // Links are set only toward neighbours inside the 2 x 3 block, and the outer sides stay
        // null. East leads to the lower column index because column 0 lies on the east edge.
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                GmCore& core = *cores[r][c];
                // A core's north link enters the core above through that core's south import, so
                // the receiver knows the side the packet came from.
                if (r > 0) core.north_link = &cores[r - 1][c]->south_import;
                if (r < 1) core.south_link = &cores[r + 1][c]->north_import;
                if (c > 0) core.east_link = &cores[r][c - 1]->west_import;
                if (c < 2) core.west_link = &cores[r][c + 1]->east_import;
            }
        }
    }
    std::array<std::array<std::unique_ptr<GmCore>, 3>, 2> cores;
};

TEST_F(HopByHopGrid, SpikeTravelsEastThenNorthToItsCore) {
    SmdPacketInfo info = SpikeInfo(2, -1, 12, 5, true);
    // From (1, 2), dx 2 and dy -1 reach (0, 0): two columns east and one row north.
    cores[1][2]->PostPacket(&info, Side::Inner);
    EXPECT_EQ(cores[0][0]->scheduler_.Get(5, 12), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (r == 0 && c == 0) continue;
            // No core on the way writes slot 5, so forwarded packets are not delivered in passing.
            EXPECT_EQ(cores[r][c]->scheduler_.View(5).active_count, 0u);
        }
    }
}

TEST_F(HopByHopGrid, NeuronStatesAddUpBeforeTheUpdate) {
    SmdPacketInfo first = NeuronStateInfo(-1, 1, 30, 1000);
    SmdPacketInfo second = NeuronStateInfo(-1, 1, 30, 32000);
    cores[0][1]->PostPacket(&first, Side::Inner);
    cores[0][1]->PostPacket(&second, Side::Inner);
    // 1000 + 32000 = 33000 does not fit in int16_t, and the expected value is that sum cast, so
    // the extension adds with 16-bit wrap. From (0, 1), dx -1 and dy 1 lead to (1, 2).
    EXPECT_EQ(cores[1][2]->neurons[30].state_extension(), static_cast<int16_t>(33000));
}

TEST_F(HopByHopGrid, DetourThatBouncesBetweenCoresIsCut) {
    // East disabled everywhere: a packet with dx > 0 and dy > 0 goes south, then north back.
    for (auto& row : cores) {
        for (auto& core : row) core->east_enable = false;
    }
    SmdPacketInfo info = SpikeInfo(1, 1, 3, 0, false);
    // The packet turns south from (0, 1), and the next core, with east still shut, sends it back
    // north. Reaching SUCCEED shows this bounce is stopped.
    cores[0][1]->PostPacket(&info, Side::Inner);
    SUCCEED();
}

}  // namespace
}  // namespace velk
