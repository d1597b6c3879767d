// Writes the seed corpus of fuzz-structure-image: images written by Structure::ToBin.

#include <vector>

#include <velk/nnhw/structure.h>
#include "seed_corpus.h"

using namespace velk;

namespace {

std::vector<char> ImageOf(const nnhw::Structure& structure) {
    std::vector<char> image(structure.BinSize());
    structure.ToBin(image.data());
    return image;
}

nnhw::Port MakePort(nnhw::Port::Type type, PortSide side, int32_t first, int32_t last,
                    int32_t tangent) {
    return {type, first, last, tangent, side};
}

}  // namespace

int main(int argc, char** argv) {
    const auto dir = fuzzing::SeedDir(argc, argv);
    fuzzing::WriteSeed(dir, "empty", ImageOf(nnhw::Structure{}));

    // A 3 x 4 grid of dummy cells with a port on every side and two board-port slots.
    nnhw::Structure dummies;
    dummies.rows = 3;
    dummies.cols = 4;
    dummies.cores.resize(12);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 4; ++c) dummies.InitCore(row_t(r), col_t(c), nnhw::Core::Type::Dummy);
    }
    dummies.ports = {MakePort(nnhw::Port::Type::HostPort, PortSide::North, 0, 3, 0),
                     MakePort(nnhw::Port::Type::HostPort, PortSide::South, 1, 2, 2),
                     MakePort(nnhw::Port::Type::LogicPort, PortSide::West, 0, 2, 3),
                     MakePort(nnhw::Port::Type::AnalysisDvantorrPort, PortSide::East, 0, 1, 0)};
    dummies.board_port_slots[0] = 0;
    dummies.board_port_slots[1] = 1;
    fuzzing::WriteSeed(dir, "dummy-grid", ImageOf(dummies));

    // One full core beside a dummy core, with one host port.
    nnhw::Structure mixed;
    mixed.rows = 1;
    mixed.cols = 2;
    mixed.cores.resize(2);
    mixed.InitCore(row_t(0), col_t(0), nnhw::Core::Type::Zorby);
    mixed.InitCore(row_t(0), col_t(1), nnhw::Core::Type::Dummy);
    mixed.ports = {MakePort(nnhw::Port::Type::HostPort, PortSide::North, 0, 1, 0)};
    fuzzing::WriteSeed(dir, "full-and-dummy", ImageOf(mixed));
    return 0;
}
