/*
 * Turns the mapper's cores and ports into the final chip image and its packet tables. Input
 * packets come from the ports. assemble_grid_ finalizes each core by writing its routes into the
 * record, closing its edge sides and generating its output packets, then moves the record into a
 * row-major Structure. get_all_configs returns these pieces as a PlacementResult, and serialize
 * writes the same pieces through MapSerializer. Ports and cores hand out their pending targets
 * once, so a second collection or assembly finds them empty; the log and print methods only read
 * state.
 */
#include <fstream>

#include <snn/map_serializer.h>
#include <snn/mapper.h>
#include <snn/zorbi_error.h>

namespace snn {

// Ports run in order into the same two maps, so a later port's packet replaces an earlier one that
// has the same id.
void Mapper::collect_input_packets_(PacketMap& spikes, PacketMap& states) {
    for (MappingPort& port : ports_) port.map_input_packets(spikes, states);
}

velk::nnhw::Structure Mapper::assemble_grid_(PacketMap& output_spikes, PacketMap& output_states) {
    velk::nnhw::Structure structure;
    structure.rows = rows_;
    structure.cols = cols_;
    structure.cores.resize(cores_.size());
    structure.ports.reserve(ports_.size());
    for (const MappingPort& port : ports_) structure.ports.push_back(port.port());

    for (const auto& core : cores_) {
        // A null entry means positioning never ran, and nothing sensible can be placed into the
        // grid.
        if (!core) throw placer_error("The mapper's cores are not positioned.");
        const velk::CoreAdr& position = positions_[core->id()];
        // Routes have to be written into the record first, because generate_output_packet_map
        // reads them back from the record and not from the pending maps.
        core->translate_all_targets();
        core->close_boarder_ports(position, cols_, rows_);
        is_near_port_address(position);
        // A core with no output route gets a default PortMappingInfo.
        const auto route = output_routes_.find(core->id());
        core->generate_output_packet_map(
            output_spikes, output_states,
            route != output_routes_.end() ? route->second : PortMappingInfo());
        // Cells are row-major: with 4 columns, a core at row 2, col 1 lands in cell 2 * 4 + 1 = 9.
        structure.cores[static_cast<std::size_t>(position.row) * cols_ + position.col] =
            velk::nnhw::CorePtr(core->take_record().release(), velk::nnhw::CoreDeleter{true});
    }
    return structure;
}

PlacementResult Mapper::get_all_configs() {
    logger_->info("Start config saving.");
    PacketMap input_spikes;
    PacketMap input_states;
    collect_input_packets_(input_spikes, input_states);
    PacketMap output_spikes;
    PacketMap output_states;
    velk::nnhw::Structure structure = assemble_grid_(output_spikes, output_states);
    // The tuple order is structure, input spikes, input states, output spikes, output states. Each
    // table keeps only the packets, in ascending id order.
    PlacementResult result{std::move(structure), toPacketArray(std::move(input_spikes)),
                           toPacketArray(std::move(input_states)),
                           toPacketArray(std::move(output_spikes)),
                           toPacketArray(std::move(output_states))};
    logger_->info("End config saving.");
    return result;
}

void Mapper::serialize_input_packets(std::vector<char>& spikes, std::vector<char>& states) {
    PacketMap input_spikes;
    PacketMap input_states;
    collect_input_packets_(input_spikes, input_states);
    // Input packets are converted to raw bytes here; serialize passes these buffers straight on to
    // the serializer.
    spikes = toBin(input_spikes);
    states = toBin(input_states);
}

void Mapper::serialize(const std::string& path) {
    std::vector<char> input_spikes;
    std::vector<char> input_states;
    serialize_input_packets(input_spikes, input_states);
    PacketMap output_spikes;
    PacketMap output_states;
    const velk::nnhw::Structure structure = assemble_grid_(output_spikes, output_states);
    // The buffer is sized by BinSize before ToBin fills it in place.
    std::vector<char> image(structure.BinSize());
    structure.ToBin(image.data());
    MapSerializer(logger_).serialize(path, input_spikes, input_states, toBin(output_spikes),
                                     toBin(output_states), image);
}

void Mapper::log_configuration(const velk::nnhw::Structure& structure) const {
    // The file is rewritten on each call, with one block per core id, indexed by the position of
    // that core.
    std::ofstream out(log_path_ / "config_log.txt");
    for (std::size_t id = 0; id < positions_.size(); ++id) {
        const velk::CoreAdr& p = positions_[id];
        const std::size_t cell = static_cast<std::size_t>(p.row) * structure.cols + p.col;
        // Cells outside the structure are skipped, and so are cells that AsZorby does not return
        // as a Zorby core.
        if (cell >= structure.cores.size()) continue;
        const velk::nnhw::ZorbyCore* core = velk::nnhw::CoreMatrix::AsZorby(structure.cores[cell]);
        if (core == nullptr) continue;
        out << "Core id: " << id << "   Core position: "
            << "r" << p.row << "c" << p.col << "   Core hdr: " << core->hdr << '\n'
            << "   Core config:" << core->ccfg;
        for (std::size_t n = 0; n < core->ncfg.size(); ++n) {
            out << "      Core neuron: " << n << ": " << core->ncfg[n] << '\n';
        }
    }
}

void Mapper::log_packets(const std::string& name, const PacketMap& packets) const {
    // Each call writes one file in the log directory, named after name, with one line per packet
    // in id order.
    std::ofstream out(log_path_ / (name + ".txt"));
    for (const auto& [id, packet] : packets) {
        out << "id: " << id << ", constent: "
            << " port=" << packet.port();
        packet.packet.Print(out);
        out << '\n';
    }
}

void Mapper::print_ports_content(std::ostream& out) const {
    out << "Mapper ports content is: ";
    for (const MappingPort& port : ports_) port.print_port_packets(out);
}

void Mapper::print_core_content(std::ostream& out, std::size_t id) const {
    const velk::CoreAdr& p = position_of_(id);
    out << "Core id: " << id << ", at row: " << p.row << ", col: " << p.col << '\n';
    core_at_(p).print_core(out);
}

}  // namespace snn
