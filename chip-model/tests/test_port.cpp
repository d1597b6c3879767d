/*
 * Tests the chip model's port geometry. It checks converting a core address to offsets seen from a
 * port's crossing point and back, deciding whether a one-step move crosses a port, picking the
 * nearest port line, and measuring distances from a core to ports and board-port slots. A port is
 * built from a side, a first and last line along that side, and a tangent row or column; line k
 * lies at first + k along the side. The cases fix the sign conventions: row offsets are core minus
 * crossing point, column offsets are crossing point minus core, and a move by dx lands in column
 * col - dx. The last tests cover 32-bit extremes and the text form of a port.
 */
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <velk/nnhw/port.h>
#include <velk/nnhw/structure.h>

namespace velk::nnhw {
namespace {

// Builds an address from row then column, wrapping each in its strong type so the tests can pass
// plain integers.
CoreAdr At(int32_t row, int32_t col) {
    return {row_t(row), col_t(col)};
}

// Every port made here is a host port; the arguments are reordered into the aggregate's order of
// type, first, last, tangent and side.
Port MakePort(PortSide side, int32_t first, int32_t last, int32_t tangent) {
    return {Port::Type::HostPort, first, last, tangent, side};
}

TEST(PortGeometry, NorthPortWorkedExample) {
    const Port port = MakePort(PortSide::North, 2, 5, 0);
    const CoreAdr rel = ConvertToRelAdr(At(3, 4), port, 1, PortDir::Out);
    EXPECT_EQ(rel.row, 4);
    EXPECT_EQ(rel.col, -1);
    // The negated offsets lead from the core to one hop north of the port's line 1.
    EXPECT_EQ(At(3 - rel.row, 4 + rel.col), At(-1, 3));
    // Inwards the crossing point lies on the tangent row itself, (0, 3), giving 3 - 0 = 3 rows and
    // the same -1 columns.
    EXPECT_EQ(ConvertToRelAdr(At(3, 4), port, 1, PortDir::In), At(3, -1));
}

TEST(PortGeometry, CrossingPointsOfEverySide) {
    // Offsets seen from the crossing point of line 2 to the core (10, 10).
    const struct {
        PortSide side;
        PortDir dir;
        CoreAdr rel;
    } cases[] = {
        {PortSide::North, PortDir::In, At(10 - 4, 5 - 10)},   // X = (4, 5)
        {PortSide::North, PortDir::Out, At(10 - 3, 5 - 10)},  // X = (3, 5)
        {PortSide::South, PortDir::In, At(10 - 4, 5 - 10)},
        {PortSide::South, PortDir::Out, At(10 - 5, 5 - 10)},
        {PortSide::West, PortDir::In, At(10 - 5, 4 - 10)},  // X = (5, 4)
        {PortSide::West, PortDir::Out, At(10 - 5, 5 - 10)},
        {PortSide::East, PortDir::In, At(10 - 5, 4 - 10)},
        {PortSide::East, PortDir::Out, At(10 - 5, 3 - 10)},
    };
    for (const auto& c : cases) {
        const Port port = MakePort(c.side, 3, 9, 4);
        // Side and direction print as integers so a failing case can be identified.
        EXPECT_EQ(ConvertToRelAdr(At(10, 10), port, 2, c.dir), c.rel)
            << static_cast<int>(c.side) << " " << static_cast<int>(c.dir);
    }
}

// Property check: for random ports, lines and cores, ConvertToAbsAdr must turn the relative
// offsets back into the original core on every side in both directions; the fixed seed keeps the 4
// × 2 × 200 = 1600 cases identical on every run.
TEST(PortGeometry, AbsoluteAddressInvertsRelativeOnEverySideAndDirection) {
    std::mt19937 engine(5);
    std::uniform_int_distribution<int32_t> coordinate(-300, 300);
    for (uint32_t side = 0; side < 4; ++side) {
        for (const PortDir dir : {PortDir::Out, PortDir::In}) {
            for (int round = 0; round < 200; ++round) {
                // The three bounds are drawn independently, so first may exceed last, and the
                // round trip is still expected to hold.
                const Port port = MakePort(static_cast<PortSide>(side), coordinate(engine),
                                           coordinate(engine), coordinate(engine));
                const auto line = static_cast<unsigned char>(engine() % 16);
                const CoreAdr adr = At(coordinate(engine), coordinate(engine));
                const CoreAdr rel = ConvertToRelAdr(adr, port, line, dir);
                // ConvertToAbsAdr takes the column offset before the row offset, a dx, dy order.
                ASSERT_EQ(ConvertToAbsAdr(port, rel.col, rel.row, line, dir), adr);
            }
        }
    }
}

// A side value past the four named sides makes all three geometry functions return zero rather
// than fail.
TEST(PortGeometry, UnknownSideGivesZero) {
    const Port port = MakePort(static_cast<PortSide>(4), 1, 2, 3);
    EXPECT_EQ(ConvertToRelAdr(At(7, 7), port, 0, PortDir::In), At(0, 0));
    EXPECT_EQ(ConvertToAbsAdr(port, 3, 3, 0, PortDir::Out), At(0, 0));
    EXPECT_EQ(EvaluatePortTransition(port, At(0, 0), 1, 1), 0);
}

// EvaluatePortTransition returns 2 when the step from `from` leaves through the port, 1 when it
// enters and 0 when it does not cross. The destination is (row + dy, col - dx), so negative dy
// heads north and negative dx heads towards higher columns.
TEST(PortGeometry, TransitionsThroughEachSide) {
    const Port north = MakePort(PortSide::North, 2, 5, 0);
    const Port south = MakePort(PortSide::South, 0, 3, 9);
    const Port west = MakePort(PortSide::West, 1, 2, 7);
    const Port east = MakePort(PortSide::East, 0, 3, 0);
    // The north port on row 0 has row -1 outside, the south port on row 9 has row 10 outside, the
    // west port on column 7 has column 8 outside and the east port on column 0 has column -1
    // outside; for the third north case the destination column is 3 - (-3) = 6.
    const struct {
        const Port& port;
        CoreAdr from;
        int dx;
        int dy;
        int result;
    } cases[] = {
        {north, At(0, 3), 0, -1, 2},   // leaves northward
        {north, At(-1, 3), 0, 1, 1},   // enters southward
        {north, At(0, 3), -3, -1, 0},  // destination column beyond `last`
        {north, At(1, 3), 0, 1, 0},    // inside the grid
        {south, At(9, 1), 0, 1, 2},   {south, At(10, 1), 0, -1, 1},
        {south, At(9, 4), 0, 1, 0},   {west, At(1, 7), -1, 0, 2},  // west is towards higher columns
        {west, At(1, 8), 1, 0, 1},    {west, At(3, 7), -1, 0, 0},  // the source row decides
        {west, At(2, 7), -1, 5, 2},   {east, At(2, 0), 1, 0, 2},
        {east, At(2, -1), -1, 0, 1},  {east, At(4, 0), 1, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvaluatePortTransition(c.port, c.from, c.dx, c.dy), c.result)
            << c.from.row << "," << c.from.col << " by " << c.dx << "," << c.dy;
    }
}

// The nearest line is the core's coordinate along the side minus first, clamped to 0..last-first.
// Column 4 on the north port gives 4 - 2 = 2, column 40 clamps to 5 - 2 = 3, and row 12 on the
// east port gives 12 - 10 = 2; a north core's row has no effect.
TEST(PortGeometry, NearestLineClampsToThePort) {
    const Port north = MakePort(PortSide::North, 2, 5, 0);
    const Port east = MakePort(PortSide::East, 10, 13, 0);
    const struct {
        const Port& port;
        CoreAdr adr;
        uint32_t line;
    } cases[] = {
        {north, At(9, 0), 0},  {north, At(9, 2), 0},  {north, At(9, 4), 2}, {north, At(9, 5), 3},
        {north, At(9, 40), 3}, {east, At(12, 99), 2}, {east, At(3, 99), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CalcNearestPortLine(c.adr, c.port), c.line);
}

// Images carry any 32-bit line values; the geometry must not overflow on them (UBSan).
TEST(PortGeometry, LineValuesAtThe32BitLimitsDoNotOverflow) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const Structure structure;
    // Results are discarded: the loops cover 4 sides × 4 firsts × 3 lasts × 3 tangents × 3
    // addresses in both directions, including ports whose first lies above last.
    for (const PortSide side : {PortSide::North, PortSide::South, PortSide::West, PortSide::East}) {
        for (const int32_t first : {kMin, -1, 0, kMax}) {
            for (const int32_t last : {kMin, 0, kMax}) {
                for (const int32_t tangent : {kMin, 0, kMax}) {
                    const Port port = MakePort(side, first, last, tangent);
                    for (const CoreAdr adr : {At(0, 0), At(kMin, kMax), At(kMax, kMin)}) {
                        for (const PortDir dir : {PortDir::In, PortDir::Out}) {
                            const CoreAdr rel = ConvertToRelAdr(adr, port, 15, dir);
                            ConvertToAbsAdr(port, rel.col, rel.row, 15, dir);
                        }
                        // A step of -256, 255 is applied to addresses already at the int32 limits.
                        EvaluatePortTransition(port, adr, -256, 255);
                        CalcNearestPortLine(adr, port);
                        structure.CalcDistanceToPort(adr, port);
                    }
                }
            }
        }
    }
    const Port widest = MakePort(PortSide::North, kMin, kMax, kMax);
    // The span from kMin to kMax needs 33 signed bits but fits a uint32_t: column 0 is 0 - kMin =
    // 2147483648 lines in, and column kMax gives kMax - kMin = 4294967295.
    EXPECT_EQ(CalcNearestPortLine(At(0, 0), widest), 2147483648u);
    EXPECT_EQ(CalcNearestPortLine(At(0, kMax), widest), 4294967295u);
}

// Moves the given ports into an otherwise default Structure.
Structure WithPorts(std::vector<Port> ports) {
    Structure structure;
    structure.ports = std::move(ports);
    return structure;
}

// The distance is the Manhattan distance to the closer of the port's two end lines on its tangent.
// For the north port on row 0 over columns 2 to 5 and core (3, 4), the ends are 3 + 2 = 5 and 3 +
// 1 = 4 away, so the result is 4.
TEST(PortDistance, RunsToTheNearerEndOfThePort) {
    const Structure structure;
    const struct {
        Port port;
        CoreAdr adr;
        uint32_t distance;
    } cases[] = {
        {MakePort(PortSide::North, 2, 5, 0), At(3, 4), 4},
        {MakePort(PortSide::North, 2, 8, 0), At(0, 5), 3},  // ends only, not the nearest line
        {MakePort(PortSide::South, 2, 5, 9), At(3, 0), 8},
        {MakePort(PortSide::West, 0, 3, 6), At(5, 1), 7},
        {MakePort(PortSide::East, 0, 3, 0), At(1, 4), 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(structure.CalcDistanceToPort(c.adr, c.port), c.distance);
    }
}

// The near port is at distance 0 from (0, 0) and the far one at 9. With no ports the index is
// still 0, and among equal distances the lowest index wins.
TEST(PortDistance, NearestPortIndexPrefersTheLowerIndexOnTies) {
    const Port near = MakePort(PortSide::North, 0, 0, 0);
    const Port far = MakePort(PortSide::North, 9, 9, 0);
    EXPECT_EQ(WithPorts({}).FindNearestPortIdx(At(0, 9)), 0u);
    EXPECT_EQ(WithPorts({far}).FindNearestPortIdx(At(0, 0)), 0u);
    EXPECT_EQ(WithPorts({far, near}).FindNearestPortIdx(At(0, 0)), 1u);
    EXPECT_EQ(WithPorts({near, far, near}).FindNearestPortIdx(At(0, 0)), 0u);
    EXPECT_EQ(WithPorts({far, near, near}).FindNearestPortIdx(At(0, 0)), 1u);
}

// Slots hold port indices and -1 marks an empty slot; 8, the slot count, means no slot was chosen.
// With ports {far, near}, a slot value of 1 points at the nearer port. Leading empty slots are
// skipped, as the fourth case shows, but an empty slot after a filled one ends the search.
TEST(PortDistance, NearestBoardPortReturnsASlotNumber) {
    const Port near = MakePort(PortSide::North, 0, 0, 0);
    const Port far = MakePort(PortSide::North, 9, 9, 0);
    const struct {
        std::array<int64_t, 8> slots;
        std::size_t result;
    } cases[] = {
        {{-1, -1, -1, -1, -1, -1, -1, -1}, 8},
        {{0, 0, -1, -1, -1, -1, -1, -1}, 0},  // equal distances: the first slot
        {{0, 1, -1, -1, -1, -1, -1, -1}, 1},
        {{-1, -1, 0, 1, -1, -1, -1, -1}, 3},
        {{0, -1, 1, -1, -1, -1, -1, -1}, 0},  // the search stops at the first empty slot
    };
    Structure structure = WithPorts({far, near});
    for (const auto& c : cases) {
        // The same structure is reused; only its slot table changes between cases.
        structure.board_port_slots = c.slots;
        EXPECT_EQ(structure.FindNearestTovbrdPortIdx(At(0, 0)), c.result);
    }
}

// Every field is preceded by a space and line values print as unsigned, so first = -1 appears as
// 4294967295; an unknown type prints an empty name and an unknown side prints invalid.
TEST(PortText, NamesTypeAndSideAndPrintsUnsigned) {
    const struct {
        Port port;
        const char* text;
    } cases[] = {
        {MakePort(PortSide::North, 0, 3, 0), " type=HostPort first=0 last=3 tangent=0 side=north"},
        {{Port::Type::LogicPort, -1, 2, 5, PortSide::South},
         " type=LogicPort first=4294967295 last=2 tangent=5 side=south"},
        {{Port::Type::AnalysisDvantorrPort, 1, 1, 1, PortSide::West},
         " type=AnalysisDvantorrPort first=1 last=1 tangent=1 side=west"},
        {{static_cast<Port::Type>(7), 0, 0, 0, static_cast<PortSide>(9)},
         " type= first=0 last=0 tangent=0 side=invalid"},
        {{Port::Type::HostPort, 0, 0, 0, PortSide::East},
         " type=HostPort first=0 last=0 tangent=0 side=east"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << c.port;
        EXPECT_EQ(out.str(), c.text);
    }
}

}  // namespace
}  // namespace velk::nnhw
