/*
 * Handles the geometry of ports on the edge of the core grid. A Port spans lines first..last along
 * one side and sits at coordinate tangent across that side. CrossingPoint finds the cell where a
 * packet on a given line crosses the port. ConvertToRelAdr and ConvertToAbsAdr convert between
 * absolute addresses and (dx, dy) offsets from that cell, each undoing the other.
 * EvaluatePortTransition classifies a single hop, and CalcNearestPortLine clamps a position onto
 * the port's lines. Sums are taken in 64 bits and wrapped to 32.
 */
#include <algorithm>

#include <velk/nnhw/port.h>

namespace velk::nnhw {
namespace {

// Only side values 0-3 are accepted. For any other side, the conversions return a default address.
bool KnownSide(PortSide side) {
    return static_cast<uint32_t>(side) <= 3;
}

// Coordinates are 32-bit on the chip; sums of extreme values wrap instead of overflowing.
int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(value);
}

// Where a packet on `line` crosses the port: the boundary core for a packet entering the grid,
// the position one hop beyond it for one leaving.
CoreAdr CrossingPoint(const Port& port, unsigned char line, PortDir dir) {
    const int32_t along = Wrap(int64_t{port.first} + line);
    // North and East lie toward lower coordinates and South and West toward higher ones. Example:
    // a North port with tangent 0 crosses at row 0 for an entering packet and at row -1 for a
    // leaving one.
    const int64_t beyond = dir == PortDir::Out ? 1 : 0;
    switch (port.side) {
        case PortSide::North:
            return {row_t(Wrap(port.tangent - beyond)), col_t(along)};
        case PortSide::South:
            return {row_t(Wrap(port.tangent + beyond)), col_t(along)};
        case PortSide::West:
            return {row_t(along), col_t(Wrap(port.tangent + beyond))};
        case PortSide::East:
            return {row_t(along), col_t(Wrap(port.tangent - beyond))};
    }
    // This is reached only for side values outside the four cases.
    return {};
}

// The line range is inclusive at both ends.
bool Outside(int64_t value, const Port& port) {
    return value < port.first || value > port.last;
}

}  // namespace

CoreAdr ConvertToRelAdr(CoreAdr adr, const Port& port, unsigned char line, PortDir dir) {
    if (!KnownSide(port.side)) return {};
    const CoreAdr crossing = CrossingPoint(port, line, dir);
    // The column difference is taken as crossing minus adr, so dx grows toward lower columns,
    // matching ConvertToAbsAdr. Feeding the result back in as (dx = col, dy = row) returns adr.
    return {row_t(Wrap(int64_t{adr.row} - crossing.row)),
            col_t(Wrap(int64_t{crossing.col} - adr.col))};
}

CoreAdr ConvertToAbsAdr(const Port& port, int dx, int dy, unsigned char line, PortDir dir) {
    if (!KnownSide(port.side)) return {};
    const CoreAdr crossing = CrossingPoint(port, line, dir);
    // Example: a crossing at (0,13) with dx 2 and dy 5 gives (5,11).
    return {row_t(Wrap(int64_t{crossing.row} + dy)), col_t(Wrap(int64_t{crossing.col} - dx))};
}

int EvaluatePortTransition(const Port& port, const CoreAdr& adr, int dx, int dy) {
    const int64_t from_row = adr.row;
    const int64_t from_col = adr.col;
    const int64_t to_row = from_row + dy;
    const int64_t to_col = from_col - dx;
    const int64_t t = port.tangent;
    switch (port.side) {
        case PortSide::North:
            if (Outside(to_col, port)) return 0;
            if (to_row < t && t <= from_row) return 2;
            if (from_row < t && t <= to_row) return 1;
            return 0;
        case PortSide::South:
            if (Outside(to_col, port)) return 0;
            if (from_row <= t && t < to_row) return 2;
            if (to_row <= t && t < from_row) return 1;
            return 0;
        case PortSide::West:
            if (Outside(from_row, port)) return 0;
            if (from_col <= t && t < to_col) return 2;
            if (to_col <= t && t < from_col) return 1;
            return 0;
        case PortSide::East:
            if (Outside(from_row, port)) return 0;
            if (to_col < t && t <= from_col) return 2;
            if (from_col < t && t <= to_col) return 1;
            return 0;
    }
    return 0;
}

// Example: with first 10 and last 20, position 5 gives 0, position 15 gives 5, and position 30
// gives 10.
uint32_t CalcNearestPortLine(CoreAdr adr, const Port& port) {
    const bool along_columns = port.side == PortSide::North || port.side == PortSide::South;
    const int64_t a = along_columns ? adr.col.value : adr.row.value;
    if (a <= port.first) return 0;
    // Wide, so that a port whose lines span the 32-bit range cannot overflow.
    return static_cast<uint32_t>(std::min<int64_t>(a, port.last) - port.first);
}

std::ostream& operator<<(std::ostream& out, const Port& port) {
    out << " type=";
    switch (port.type) {
        case Port::Type::LogicPort:
            out << "LogicPort";
            break;
        case Port::Type::HostPort:
            out << "HostPort";
            break;
        case Port::Type::AnalysisDvantorrPort:
            out << "AnalysisDvantorrPort";
            break;
    }
    // The values are printed as unsigned 32-bit numbers, so negative ones show as large numbers.
    out << " first=" << static_cast<uint32_t>(port.first)
        << " last=" << static_cast<uint32_t>(port.last)
        << " tangent=" << static_cast<uint32_t>(port.tangent) << " side=";
    switch (port.side) {
        case PortSide::North:
            return out << "north";
        case PortSide::South:
            return out << "south";
        case PortSide::West:
            return out << "west";
        case PortSide::East:
            return out << "east";
    }
    // This is reached for a side value outside the four cases.
    return out << "invalid";
}

}  // namespace velk::nnhw
