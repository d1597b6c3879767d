// libFuzzer harness of the grid image reader and the port geometry: any bytes either read into
// a structure whose image is the same bytes, or throw quorl::Error; every port then goes
// through the geometry with addresses at the grid's corners and the port's own ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <quorl/error.h>
#include <velk/nnhw/port.h>
#include <velk/nnhw/structure.h>

using namespace velk;

namespace {

void ExerciseGeometry(const nnhw::Structure& structure) {
    for (const nnhw::Port& port : structure.ports) {
        const CoreAdr addresses[] = {
            {row_t(0), col_t(0)},
            {row_t(structure.rows - 1), col_t(structure.cols - 1)},
            {row_t(port.tangent), col_t(port.first)},
            {row_t(port.last), col_t(port.tangent)},
        };
        for (const CoreAdr& adr : addresses) {
            for (const nnhw::PortDir dir : {nnhw::PortDir::In, nnhw::PortDir::Out}) {
                const CoreAdr rel = nnhw::ConvertToRelAdr(adr, port, 15, dir);
                nnhw::ConvertToAbsAdr(port, rel.col, rel.row, 15, dir);
            }
            nnhw::EvaluatePortTransition(port, adr, -256, 255);
            nnhw::EvaluatePortTransition(port, adr, 255, -256);
            nnhw::CalcNearestPortLine(adr, port);
            structure.FindNearestPortIdx(adr);
            structure.FindNearestTovbrdPortIdx(adr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nnhw::Structure structure;
    try {
        structure.FromBin(reinterpret_cast<const char*>(data), size);
    } catch (const quorl::Error&) {
        return 0;
    }
    ExerciseGeometry(structure);
    // What was read writes back to the same bytes.
    std::vector<char> image(structure.BinSize());
    if (image.size() != size || structure.ToBin(image.data()) != size ||
        std::memcmp(image.data(), data, size) != 0) {
        std::abort();
    }
    return 0;
}
