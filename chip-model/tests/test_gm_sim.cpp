/*
 * Tests GmSim. Init builds one GmCore per configured cell of an nnhw::Structure and attaches host
 * ports to the border lines. PostSpikes and PostNeuronStates feed ScenarioPackets in through those
 * ports, and each Tick runs the cores and collects packets that leave through a port in
 * out_packets. Covered here are delay timing against the sim tick, routing between cores and out
 * of the grid, port validation errors, the nearest-port choice for addresses outside the grid,
 * dummy cells that hold no core, and running Init again. MakeRelay turns a neuron into a relay
 * that fires once per positive spike on axon 0.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/test/gm_sim.h>

#include "support/grid_builder.h"

namespace velk::test {
namespace {

using nnhw::Port;
using testing::FullCoreAt;
using testing::MakePort;
using testing::QuietGrid;

// line picks the port line where the spike enters, and dx and dy are counted from the core behind
// that line.
ScenarioPacket InputSpike(uint32_t port, uint32_t line, int32_t dx, int32_t dy, uint32_t axon,
                          uint32_t dt, bool sign = false) {
    Chip2ChipSpike spike;
    spike.set_line(line);
    spike.set_dx(dx);
    spike.set_dy(dy);
    spike.set_axon(axon);
    spike.set_dt(dt);
    spike.set_sign(sign);
    spike.set_attempts(3);
    ScenarioPacket packet;
    packet.packet = spike;
    packet.set_port(port);
    return packet;
}

// Sets no offset and no line, only the neuron and value.
ScenarioPacket InputState(uint32_t port, uint32_t neuron, int16_t value) {
    Chip2ChipNeuronState state;
    state.set_neuron(neuron);
    state.set_ns(value);
    ScenarioPacket packet;
    packet.packet = state;
    packet.set_port(port);
    return packet;
}

// Neuron `neuron` of the core fires at once on a positive spike on axon 0, sending a spike to
// `target`.
void MakeRelay(nnhw::ZorbyCore& core, std::size_t neuron, SpikeTarget target) {
    // Code 1 of type 0 with arg 1 adds 1 on a positive spike, which meets ath 1, so a single spike
    // fires A toward target.
    NeuronConfiguration& cfg = core.ncfg[neuron];
    cfg.set_ps_cop(0, 1);
    cfg.set_arg(0, 1);
    cfg.set_ath(1);
    NeuronTargets& targets = core.ccfg.targets[neuron];
    targets.flags.set_ath_spike_enable(true);
    targets.flags.set_is_reset(true);
    targets.ath_spike_target = target;
}

SpikeTarget Target(int32_t dx, int32_t dy, uint32_t axon, uint32_t dt) {
    SpikeTarget target;
    target.set_dx(dx);
    target.set_dy(dy);
    target.set_axon(axon);
    target.set_dt(dt);
    return target;
}

TEST(GmSimTiming, SpikePostedBeforeTheFirstTickWithDelayZeroActsInTickZero) {
    nnhw::Structure grid = QuietGrid(1, 1);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::North, 0, 0, 0)};
    MakeRelay(FullCoreAt(grid, 0, 0), 0, Target(0, -1, 5, 0));
    auto sim = std::make_unique<GmSim>();
    // Before the first Tick the sim tick is 255; the first Tick brings it to 0.
    EXPECT_EQ(sim->tick, 255);
    sim->Init(grid);
    sim->PostSpikes({InputSpike(0, 0, 0, 0, 0, 0)});
    // A dt 0 spike posted now lands in slot 0, the slot of tick 0.
    EXPECT_EQ(sim->cores[0]->scheduler_.Get(0, 0), 1);
    sim->Tick();
    EXPECT_EQ(sim->tick, 0);
    ASSERT_EQ(sim->out_packets.size(), 1u);
    // Axon 5, delivery tick 0 + 0 + 1, positive, 3 attempts, line 0, no offset left.
    EXPECT_EQ(sim->out_packets[0].packet.Word(), uint64_t{0xC081400000});
    EXPECT_EQ(sim->out_packets[0].port(), 0u);
}

TEST(GmSimTiming, DelayCountsFromTheNextTickAcrossTheWrap) {
    struct Case {
        int ticks_run;
        uint32_t dt;
        uint32_t expected_slot;
    };
    // The slot is (sim tick + 1 + dt) mod 32, with the tick starting at 255. No ticks and dt 7
    // give 256 + 7 → 7; 6 ticks (tick 5) and dt 3 give 9; 31 ticks (tick 30) and dt 3 give 34 → 2;
    // 32 ticks (tick 31) and dt 31 give 63 → 31.
    for (const Case& c :
         {Case{0, 0, 0}, Case{0, 7, 7}, Case{6, 3, 9}, Case{31, 3, 2}, Case{32, 31, 31}}) {
        nnhw::Structure grid = QuietGrid(1, 1);
        grid.ports = {MakePort(Port::Type::HostPort, PortSide::West, 0, 0, 0)};
        auto sim = std::make_unique<GmSim>();
        sim->Init(grid);
        for (int i = 0; i < c.ticks_run; ++i) sim->Tick();
        sim->PostSpikes({InputSpike(0, 0, 0, 0, 44, c.dt)});
        EXPECT_EQ(sim->cores[0]->scheduler_.Get(c.expected_slot, 44), 1)
            << "after " << c.ticks_run << " ticks, dt " << c.dt;
        // Each core's tick runs one ahead of the sim tick, mod 32.
        EXPECT_EQ(sim->cores[0]->tick(), (sim->tick + 1) % 32) << "cores run in step";
    }
}

TEST(GmSimRouting, OneByTwoGridSendsOutThroughItsHostPort) {
    nnhw::Structure grid = QuietGrid(1, 2);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::East, 0, 0, 0)};
    // Core (0, 0) sends across the port's side; core (0, 1) sends beyond the grid's east edge.
    MakeRelay(FullCoreAt(grid, 0, 0), 3, Target(1, 0, 9, 2));
    MakeRelay(FullCoreAt(grid, 0, 1), 4, Target(2, 0, 10, 31));
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    // The second spike goes from (0, 0) by dx -1 to (0, 1), so each relay gets one spike and fires
    // once.
    sim->PostSpikes({InputSpike(0, 0, 0, 0, 0, 0), InputSpike(0, 0, -1, 0, 0, 0)});
    sim->Tick();
    ASSERT_EQ(sim->out_packets.size(), 2u);
    // Neuron 3 of (0, 0) comes first: axon 9, dt 0 + 2 + 1 = 3.
    EXPECT_EQ(sim->out_packets[0].packet.Word(), uint64_t{3} << 38 | uint64_t{3} << 31 | 9u << 22);
    // Neuron 4 of (0, 1): axon 10, dt (0 + 31 + 1) mod 32 = 0.
    EXPECT_EQ(sim->out_packets[1].packet.Word(), uint64_t{3} << 38 | 10u << 22);
}

TEST(GmSimRouting, PacketGoesAroundADisabledLink) {
    nnhw::Structure grid = QuietGrid(2, 2);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::North, 0, 1, 0)};
    // Core (1, 1) cannot send east directly, so its relay output must take another link.
    FullCoreAt(grid, 1, 1).hdr.set_east_enable(false);
    MakeRelay(FullCoreAt(grid, 1, 1), 0, Target(1, 0, 77, 4));
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    sim->PostSpikes({InputSpike(0, 1, 0, 1, 0, 0)});  // line 1 is column 1: one row down
    // Cores are indexed row by row, so (1, 1) is index 3 and (1, 0) is index 2.
    EXPECT_EQ(sim->cores[3]->scheduler_.Get(0, 0), 1);
    sim->Tick();
    // The relay fires in tick 0 with dt 4, so it lands in slot 0 + 4 + 1 = 5.
    EXPECT_EQ(sim->cores[2]->scheduler_.Get(5, 77), 1) << "went north, then to (1, 0)";
    EXPECT_TRUE(sim->out_packets.empty());
}

TEST(GmSimRouting, NeuronStatesEnterThroughTheirPort) {
    nnhw::Structure grid = QuietGrid(1, 1);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::South, 0, 0, 0)};
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    // The state reaches neuron 12 of core 0 as a state extension; the spike with port 9 is skipped
    // without its port being checked.
    sim->PostNeuronStates({InputState(0, 12, -9), InputSpike(9, 0, 0, 0, 1, 1)});
    EXPECT_EQ(sim->cores[0]->neurons[12].state_extension(), -9);
    EXPECT_EQ(sim->cores[0]->scheduler_.Get(1, 1), 0) << "spikes are skipped";
}

TEST(GmSimPorts, HostPortsAreMappedAndLogicPortsAreNot) {
    nnhw::Structure grid = QuietGrid(1, 1);
    grid.ports = {MakePort(Port::Type::LogicPort, PortSide::North, 0, 0, 0),
                  MakePort(Port::Type::HostPort, PortSide::North, 0, 0, 0)};
    MakeRelay(FullCoreAt(grid, 0, 0), 0, Target(0, -1, 1, 0));
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    EXPECT_EQ(sim->nn_ports.size(), 1u);
    // port_map turns a list index into an nn_ports index, with -1 for the logic port.
    EXPECT_EQ(sim->port_map, (std::vector<int64_t>{-1, 0}));
    sim->PostSpikes({InputSpike(1, 0, 0, 0, 0, 0)});
    EXPECT_EQ(sim->cores[0]->scheduler_.Get(0, 0), 1);
    sim->Tick();
    ASSERT_EQ(sim->out_packets.size(), 1u);
    // The output reports list index 1, not nn_ports index 0.
    EXPECT_EQ(sim->out_packets[0].port(), 1u);
}

TEST(GmSimPorts, BadPortIndexFailsWithThePacketText) {
    nnhw::Structure grid = QuietGrid(1, 1);
    grid.ports = {MakePort(Port::Type::LogicPort, PortSide::North, 0, 0, 0),
                  MakePort(Port::Type::HostPort, PortSide::North, 0, 0, 0)};
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    // Port 0 is the unmapped logic port, and 2 and 1000 lie past the list.
    for (uint32_t port : {0u, 2u, 1000u}) {
        try {
            sim->PostSpikes({InputSpike(1, 0, 0, 0, 3, 0), InputSpike(port, 0, 0, 0, 4, 0)});
            ADD_FAILURE() << "no error for port " << port;
        } catch (const quorl::Error& error) {
            // Every failure has code -2 and a message that starts with the offending packet's
            // text.
            EXPECT_EQ(error.code(), -2);
            const std::string prefix = "Invalid port index of spike: port=" + std::to_string(port) +
                                       " type: Normal super:: Spike";
            EXPECT_EQ(std::string(error.MessageOrEmpty()).substr(0, prefix.size()), prefix);
        }
        EXPECT_EQ(sim->cores[0]->scheduler_.Get(0, 3), 1) << "entries before the bad one stay";
        EXPECT_EQ(sim->cores[0]->scheduler_.Get(0, 4), 0);
    }
    try {
        // A neuron state on logic port 0 fails the same way, with its own message.
        sim->PostNeuronStates({InputState(0, 1, 1)});
        ADD_FAILURE() << "no error for a neuron state";
    } catch (const quorl::Error& error) {
        EXPECT_EQ(std::string(error.MessageOrEmpty())
                      .rfind("Invalid port index of ns:  type: Normal super:: Ns", 0),
                  0u)
            << error.MessageOrEmpty();
    }
    // Kinds that the operation does not take are skipped even with a bad port index.
    EXPECT_NO_THROW(sim->PostSpikes({InputState(7, 1, 1)}));
    EXPECT_NO_THROW(sim->PostNeuronStates({InputSpike(7, 0, 0, 0, 1, 0)}));
}

TEST(GmSimPorts, InitRefusesPortsItCannotAttach) {
    struct Case {
        Port port;
        const char* message;
    };
    const std::vector<Case> cases = {
        {MakePort(Port::Type::HostPort, PortSide::North, 3, 2, 0), "Invalid port border"},
        {MakePort(Port::Type::HostPort, PortSide::North, 0, 8, 0), "Invalid port border"},
        {MakePort(Port::Type::HostPort, PortSide::South, 0, 7, 4), "Invalid port border"},
        {MakePort(Port::Type::HostPort, PortSide::West, 0, 4, 0), "Invalid port border"},
        {MakePort(Port::Type::HostPort, PortSide::East, -1, 2, 0), "Invalid port border"},
        {MakePort(Port::Type::HostPort, PortSide::East, 0, 2, -1), "Invalid port border"},
        {MakePort(Port::Type::HostPort, static_cast<PortSide>(4), 0, 2, 0), "Invalid port side"},
        // Lines up to the 32-bit limit are refused before anything is sized for them.
        {MakePort(Port::Type::HostPort, PortSide::North, 0, -1, 0), "Invalid port border"},
        {MakePort(Port::Type::HostPort, static_cast<PortSide>(4), 0, -1, 0), "Invalid port side"},
    };
    for (const Case& c : cases) {
        nnhw::Structure grid = QuietGrid(4, 8);
        grid.ports = {MakePort(Port::Type::HostPort, PortSide::North, 0, 7, 0), c.port};
        auto sim = std::make_unique<GmSim>();
        try {
            sim->Init(grid);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const quorl::Error& error) {
            EXPECT_EQ(error.code(), -2);
            EXPECT_STREQ(error.MessageOrEmpty(), c.message);
        }
        EXPECT_EQ(sim->port_map[0], 0) << "the earlier port stays attached";
        EXPECT_EQ(sim->cores[0]->north_link, &sim->nn_ports[0]->line_imports[0]);
    }
    // Logic ports are never checked.
    nnhw::Structure grid = QuietGrid(1, 1);
    // Side 9 and the other odd values pass because logic ports are skipped.
    grid.ports = {MakePort(Port::Type::LogicPort, static_cast<PortSide>(9), 5, 2, 40)};
    auto sim = std::make_unique<GmSim>();
    EXPECT_NO_THROW(sim->Init(grid));
}

struct LeavingCase {
    int32_t row;
    int32_t col;
    uint32_t expected_port;  // index in the port list
    uint32_t expected_line;
    // Offsets still to travel from the port's line to the address.
    int32_t expected_dx;
    int32_t expected_dy;
};

TEST(GmSimPorts, PacketsAddressedOutsideLeaveThroughTheNearestPort) {
    // A 4 x 8 grid with a north port on columns 2-5, and a 2 x 16 grid with a north port over
    // all columns listed before a short south port.
    const std::vector<LeavingCase> north_cases = {
        {-3, 7, 0, 3, -2, -2},
        {-1, 4, 0, 2, 0, 0},
        {-1, 0, 0, 0, 2, 0},
    };
    nnhw::Structure grid = QuietGrid(4, 8);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::North, 2, 5, 0)};
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    for (const LeavingCase& c : north_cases) {
        SmdPacketInfo info{InputSpike(0, 0, 0, 0, 1, 1).packet, SmdPacketInfo::Type::Normal};
        // Puts the packet onto a line of the nearest port, with the offset that remains from that
        // line to the address.
        sim->PostOutsideViaPort(&info, CoreAdr{row_t(c.row), col_t(c.col)});
    }
    ASSERT_EQ(sim->out_packets.size(), north_cases.size());
    for (std::size_t i = 0; i < north_cases.size(); ++i) {
        const Chip2ChipSpike spike(sim->out_packets[i].packet);
        EXPECT_EQ(spike.line(), north_cases[i].expected_line) << i;
        EXPECT_EQ(spike.dx(), north_cases[i].expected_dx) << i;
        EXPECT_EQ(spike.dy(), north_cases[i].expected_dy) << i;
    }

    nnhw::Structure wide = QuietGrid(2, 16);
    wide.ports = {MakePort(Port::Type::HostPort, PortSide::North, 0, 15, 0),
                  MakePort(Port::Type::HostPort, PortSide::South, 7, 8, 1)};
    auto wide_sim = std::make_unique<GmSim>();
    wide_sim->Init(wide);
    // Core (0, 8) picks south port B on columns 7-8 over north port A.
    EXPECT_EQ(wide_sim->FindNearestPort(CoreAdr{row_t(0), col_t(8)}), 1u);
    EXPECT_EQ(wide_sim->FindNearestPort(CoreAdr{row_t(0), col_t(3)}), 0u);
    // Port B is also nearer to (-1, 8), two hops against eight.
    SmdPacketInfo info{InputSpike(0, 0, 0, 0, 2, 2).packet, SmdPacketInfo::Type::Normal};
    wide_sim->PostOutsideViaPort(&info, CoreAdr{row_t(-1), col_t(8)});
    ASSERT_EQ(wide_sim->out_packets.size(), 1u);
    const Chip2ChipSpike spike(wide_sim->out_packets[0].packet);
    EXPECT_EQ(wide_sim->out_packets[0].port(), 1u);
    EXPECT_EQ(spike.line(), 1u);
    EXPECT_EQ(spike.dx(), 0);
    EXPECT_EQ(spike.dy(), -3);
}

TEST(GmSimPorts, PacketsThatCannotBeRoutedVanish) {
    nnhw::Structure grid = QuietGrid(1, 2);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::West, 0, 0, 1)};
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    // A line beyond the port's width, and packets that are not Normal.
    sim->PostSpikes({InputSpike(0, 3, 0, 0, 6, 0)});
    SmdPacketInfo suspended{InputSpike(0, 0, 0, 0, 6, 0).packet, SmdPacketInfo::Type::Suspend};
    // A Suspend packet is dropped alike at the port, at a boundary import and at a line import.
    sim->nn_ports[0]->PostPacket(&suspended);
    sim->east_boundary_imports(0, 0).PostPacket(&suspended);
    sim->nn_ports[0]->line_imports[0].PostPacket(&suspended);
    // No core has an entry in slot 0, and nothing was sent out.
    for (const auto& core : sim->cores) EXPECT_EQ(core->scheduler_.View(0).active_count, 0u);
    EXPECT_TRUE(sim->out_packets.empty());

    // A grid without host ports has nowhere to send a leaving packet: core (0, 1) sends its
    // state two columns east, beyond the grid.
    nnhw::Structure closed = QuietGrid(1, 2);
    // Neuron 1 of (0, 1) sends its state on each update to two columns east, beyond the grid.
    FullCoreAt(closed, 0, 1).ccfg.targets[1].flags.set_ns_source(true);
    FullCoreAt(closed, 0, 1).ccfg.targets[1].neuron_state_target.set_dx(2);
    auto closed_sim = std::make_unique<GmSim>();
    closed_sim->Init(closed);
    closed_sim->Tick();
    // With no host port the packet vanishes, and Tick raises nothing.
    EXPECT_TRUE(closed_sim->out_packets.empty());
}

// A grid of dummy cells from a file costs no golden-model core per cell.
TEST(GmSimCells, CellWithoutConfigurationHoldsNoCore) {
    nnhw::Structure grid = QuietGrid(1, 3);
    // Dummy cells get a null core entry.
    grid.InitCore(row_t(0), col_t(1), nnhw::Core::Type::Dummy);
    grid.InitCore(row_t(0), col_t(2), nnhw::Core::Type::Dummy);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::North, 0, 2, 0)};
    MakeRelay(FullCoreAt(grid, 0, 0), 0, Target(0, -1, 1, 0));
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    ASSERT_EQ(sim->cores.size(), 3u);
    EXPECT_EQ(sim->cores[1], nullptr);
    EXPECT_EQ(sim->cores[2], nullptr);
    sim->PostSpikes({InputSpike(0, 1, 0, 0, 8, 0), InputSpike(0, 0, -1, 0, 9, 0),
                     InputSpike(0, 2, 0, 0, 0, 0)});
    EXPECT_EQ(sim->cores[0]->scheduler_.View(0).active_count, 0u) << "nothing is delivered";
    sim->Tick();
    EXPECT_TRUE(sim->out_packets.empty());
    sim->PostSpikes({InputSpike(0, 0, 0, 0, 0, 0)});
    sim->Tick();
    // The relay of core (0, 0) still fires and leaves through the north port.
    EXPECT_EQ(sim->out_packets.size(), 1u) << "the configured core still runs";

    // An Init that turns the configured cell into a dummy drops its core.
    grid.InitCore(row_t(0), col_t(0), nnhw::Core::Type::Dummy);
    // Running Init again with that cell made dummy replaces its core with null, and Tick runs over
    // it.
    sim->Init(grid);
    EXPECT_EQ(sim->cores[0], nullptr);
    sim->Tick();

    // The grid of a 160 KB placement file: 20,000 dummy cells, which once took a full core each.
    nnhw::Structure dummies;
    dummies.rows = 100;
    dummies.cols = 200;
    // The cores list is sized to rows × cols = 100 × 200 = 20,000 before each cell is made dummy.
    dummies.cores.resize(20000);
    for (int32_t r = 0; r < dummies.rows; ++r) {
        for (int32_t c = 0; c < dummies.cols; ++c) {
            dummies.InitCore(row_t(r), col_t(c), nnhw::Core::Type::Dummy);
        }
    }
    sim->Init(dummies);
    ASSERT_EQ(sim->cores.size(), 20000u);
    // All 20,000 entries stay null.
    EXPECT_EQ(std::count(sim->cores.begin(), sim->cores.end(), nullptr), 20000);
    sim->Tick();
}

TEST(GmSimCells, EmptyGridOnlyAdvancesTheTick) {
    auto sim = std::make_unique<GmSim>();
    // An empty structure gives no cores, and the tick goes 255 → 0 → 1.
    sim->Init(nnhw::Structure{});
    sim->Tick();
    sim->Tick();
    EXPECT_EQ(sim->tick, 1);
    EXPECT_TRUE(sim->cores.empty());
}

TEST(GmSimCells, InitAgainRewiresAndKeepsTickAndOutput) {
    nnhw::Structure grid = QuietGrid(2, 2);
    grid.ports = {MakePort(Port::Type::HostPort, PortSide::North, 0, 1, 0)};
    MakeRelay(FullCoreAt(grid, 0, 0), 0, Target(0, -1, 1, 0));
    auto sim = std::make_unique<GmSim>();
    sim->Init(grid);
    sim->PostSpikes({InputSpike(0, 0, 0, 0, 0, 0)});
    sim->Tick();
    ASSERT_EQ(sim->out_packets.size(), 1u);

    nnhw::Structure smaller = QuietGrid(1, 1);
    sim->Init(smaller);  // no ports now: the old port's line must not stay linked
    // The tick reached by the first Tick is kept, and the earlier output stays in out_packets.
    EXPECT_EQ(sim->tick, 0);
    EXPECT_EQ(sim->out_packets.size(), 1u);
    EXPECT_EQ(sim->cores.size(), 1u);
    // The single core has no port, so its north link is null.
    EXPECT_EQ(sim->cores[0]->north_link, nullptr);
    MakeRelay(FullCoreAt(smaller, 0, 0), 0, Target(0, -1, 1, 0));
    sim->Init(smaller);
    // Schedules a positive spike on axon 0 in the core's current slot so the relay fires on the
    // next Tick.
    sim->cores[0]->scheduler_.Set(sim->cores[0]->tick(), 0, 1);
    sim->Tick();
    // The relay's packet heads north with no port to take it, so the output count stays at 1.
    EXPECT_EQ(sim->out_packets.size(), 1u);
}

}  // namespace
}  // namespace velk::test
