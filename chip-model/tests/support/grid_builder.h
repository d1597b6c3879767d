#pragma once

#include <cstdint>

#include <velk/core_adr.h>
#include <velk/nnhw/port.h>
#include <velk/nnhw/structure.h>
#include <velk/test/random_ann.h>
#include <velk/test/random_ann_step.h>

namespace velk::testing {

// rows x cols full cores, active and switched on with all four sides open and enabled, whose
// neurons never fire and whose re-send tables hold no re-sends.
nnhw::Structure QuietGrid(int32_t rows, int32_t cols);

nnhw::ZorbyCore& FullCoreAt(nnhw::Structure& structure, int32_t row, int32_t col);

nnhw::Port MakePort(nnhw::Port::Type type, PortSide side, int32_t first, int32_t last,
                    int32_t tangent);

// A quiet grid with a host port over the whole north edge and one over the whole south edge,
// both also registered as board ports (slots 0 and 1), so random networks and scenarios use them.
nnhw::Structure PortedGrid(int32_t rows, int32_t cols);

// Parameters for busy random networks: every switch often on, targets a few hops away.
test::RandomAnn::Params BusyNetworkParams();
test::RandomAnnStep::Params BusyScenarioParams();

}  // namespace velk::testing
