// Writes the seed corpus of fuzz-map-serializer: placement configuration files written by
// Mapper::serialize and MapSerializer::serialize.

#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include <snn/map_serializer.h>
#include <snn/mapper.h>
#include "seed_corpus.h"

namespace {

using Bytes = std::vector<char>;

// A host port on the north side spanning first to last.
velk::nnhw::Port NorthPort(int32_t first, int32_t last) {
    return {velk::nnhw::Port::Type::HostPort, first, last, 0, velk::PortSide::North};
}

// The table's packets as raw bytes in memory order, with nothing added.
Bytes BytesOf(const velk::tovbrd::PacketArray& table) {
    const char* data = reinterpret_cast<const char*>(table.packets.data());
    return Bytes(data, data + table.packets.size() * sizeof(velk::ScenarioPacket));
}

// BinSize sizes the buffer that ToBin then fills.
Bytes ImageOf(const velk::nnhw::Structure& structure) {
    Bytes image(structure.BinSize());
    structure.ToBin(image.data());
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Output directory from the command line; logging is off so writing seeds prints nothing.
    const auto dir = velk::fuzzing::SeedDir(argc, argv);
    spdlog::set_level(spdlog::level::off);

    // A placement of one full core and no packets.
    snn::Mapper single(velk::row_t(1), velk::col_t(1), {NorthPort(0, 0)});
    // Cores are positioned before serializing.
    single.init_cores_positioning();
    single.serialize((dir / "one-core").string());

    // Packets in every table of a small mapping, over a grid of dummy cells with a host port.
    snn::Mapper mapper(velk::row_t(4), velk::col_t(4), {NorthPort(0, 3)});
    mapper.init_cores_positioning();
    mapper.map_input_spike(0, 1, 1, true, 0);
    mapper.map_input_spike(1, 1, 1, true, 1);
    mapper.map_input_ns(4, 3, 0);
    mapper.map_output_spike(1, 2, true, 0);
    mapper.map_output_spike(6, 8, true, 1);
    mapper.map_output_ns(7, 9, 0);
    // The four tables come from the mapper; its grid is not written, and a structure of dummy
    // cores takes its place.
    auto [grid, input_spikes, input_states, output_spikes, output_states] =
        mapper.get_all_configs();
    velk::nnhw::Structure dummies;
    dummies.rows = 2;
    dummies.cols = 4;
    // Eight cores for the 2 by 4 grid, each made a dummy below.
    dummies.cores.resize(8);
    for (int32_t r = 0; r < 2; ++r) {
        for (int32_t c = 0; c < 4; ++c) {
            dummies.InitCore(velk::row_t(r), velk::col_t(c), velk::nnhw::Core::Type::Dummy);
        }
    }
    dummies.ports = {NorthPort(0, 3)};
    // Built with an empty logger pointer.
    snn::MapSerializer writer{std::shared_ptr<spdlog::logger>()};
    writer.serialize((dir / "tables-over-dummies").string(), BytesOf(input_spikes),
                     BytesOf(input_states), BytesOf(output_spikes), BytesOf(output_states),
                     ImageOf(dummies));
    // All four tables empty, over a default-constructed structure.
    writer.serialize((dir / "empty").string(), {}, {}, {}, {}, ImageOf(velk::nnhw::Structure{}));
    return 0;
}
