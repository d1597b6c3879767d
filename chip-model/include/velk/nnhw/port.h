#pragma once

#include <cstdint>
#include <ostream>

#include <velk/core_adr.h>

namespace velk::nnhw {

// A run of lines on one edge of the grid; its 20 bytes are also its image. For north and south
// ports `first`..`last` are columns and `tangent` a row, for west and east ports the reverse.
struct Port {
    enum class Type : uint32_t { LogicPort = 0, HostPort = 1, AnalysisDvantorrPort = 2 };

    Type type = Type::LogicPort;
    int32_t first = 0;
    int32_t last = 0;
    int32_t tangent = 0;
    PortSide side = PortSide::North;

    friend constexpr bool operator==(const Port&, const Port&) = default;
};
static_assert(sizeof(Port) == 20);

// Direction of a port crossing.
enum class PortDir : uint32_t { Out = 0, In = 1 };

// Offsets (row part dy, column part dx) of core `adr` seen from the crossing point of `line`;
// (0, 0) for an unknown side.
CoreAdr ConvertToRelAdr(CoreAdr adr, const Port& port, unsigned char line, PortDir dir);
// Inverse of ConvertToRelAdr.
CoreAdr ConvertToAbsAdr(const Port& port, int dx, int dy, unsigned char line, PortDir dir);
// 2 when the jump (dx, dy) from `adr` leaves the grid through the port, 1 when it enters
// through it, 0 otherwise.
int EvaluatePortTransition(const Port& port, const CoreAdr& adr, int dx, int dy);
// Line of the port nearest to `adr` along the port.
uint32_t CalcNearestPortLine(CoreAdr adr, const Port& port);

std::ostream& operator<<(std::ostream& out, const Port& port);

}  // namespace velk::nnhw
