// Grid simulator: builds and wires the cores of a grid configuration, injects packets through
// host ports, ticks the grid and collects the packets that leave it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <quorl/error.h>
#include <velk/packet_offsets.h>
#include <velk/test/gm_sim.h>

namespace velk::test {

namespace {

bool IsSpikeOrNeuronState(const Chip2ChipPacket& packet) {
    const Chip2ChipPacket::Type type = packet.GetType();
    return type == Chip2ChipPacket::Type::Spike || type == Chip2ChipPacket::Type::Ns;
}

// Reports an invalid argument as a quorl::Error with code -2, tagged with this file and the
// caller's line.
[[noreturn]] void ThrowInvalidArgument(int line, const std::string& message) {
    throw quorl::Error(-2, __FILE__, line, message.c_str());
}

// The message is the prefix followed directly by the packet info's own printout.
std::string PortIndexMessage(const char* prefix, const SmdPacketInfo& info) {
    std::ostringstream text;
    text << prefix;
    info.Print(text);
    return text.str();
}

}  // namespace

GmSim::NnPort::~NnPort() = default;

// Packets arriving from the host are routed by their line field to the core import that AttachPort
// placed on that line. Other packet kinds, out-of-range lines and lines over cells without a core
// are dropped silently.
void GmSim::NnPort::PostPacket(SmdPacketInfo* info) {
    if (info->type != SmdPacketInfo::Type::Normal || !IsSpikeOrNeuronState(info->packet)) return;
    const uint32_t line = info->packet.line();
    if (line >= lines.size() || lines[line] == nullptr) return;
    lines[line]->PostPacket(info);
}

// A packet leaving the grid through this port is recorded in out_packets with its line reduced
// modulo 16. It is tagged with port_index, the index into structure.ports, not the host-port
// index.
void GmSim::NnPort::SmdPacketImportPostPacket(SmdPacketInfo* info, std::size_t line) {
    if (info->type != SmdPacketInfo::Type::Normal || !IsSpikeOrNeuronState(info->packet)) return;
    info->packet.set_line(static_cast<uint32_t>(line % 16));
    ScenarioPacket out;
    out.packet = info->packet;
    out.set_port(static_cast<uint32_t>(port_index));
    simulator->out_packets.push_back(out);
}

GmSim::~GmSim() = default;

// Init may be called again on the same simulator: cores and host ports are reused where they
// exist, and every pointer into them is rebuilt.
void GmSim::Init(const nnhw::Structure& structure) {
    const std::size_t count = static_cast<std::size_t>(structure.rows) * structure.cols;
    cores.resize(count);
    rows = structure.rows;
    cols = structure.cols;
    for (Matrix<SmdIf*>* imports :
         {&north_core_imports, &south_core_imports, &west_core_imports, &east_core_imports}) {
        imports->data.assign(count, nullptr);
        imports->rows = rows;
        imports->cols = cols;
    }
    north_boundary_imports.Resize(rows, cols);
    south_boundary_imports.Resize(rows, cols);
    west_boundary_imports.Resize(rows, cols);
    east_boundary_imports.Resize(rows, cols);

    // A grid of no columns has no cells, however many rows it claims.
    for (int32_t r = 0; cols > 0 && r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const CoreAdr key{row_t(r), col_t(c)};
            // Each boundary import carries the address of its cell, so that Forward can add the
            // packet's offsets to it.
            north_boundary_imports(r, c) = {this, key};
            south_boundary_imports(r, c) = {this, key};
            west_boundary_imports(r, c) = {this, key};
            east_boundary_imports(r, c) = {this, key};

            // structure.cores and cores share one row-major layout, so the index of any
            // core-import matrix addresses both.
            std::unique_ptr<GmCore>& slot = cores[north_core_imports.Index(r, c)];
            const nnhw::ZorbyCore* record =
                nnhw::CoreMatrix::AsZorby(structure.cores[north_core_imports.Index(r, c)]);
            // A cell without a core configuration would hold a core that stays off: it gets
            // none, so that a grid costs memory only for the cores it configures. One loaded by
            // an earlier Init is dropped so that it does not keep running.
            if (record == nullptr) {
                slot.reset();
                continue;
            }
            // An existing core is kept and reloaded from the new configuration instead of being
            // rebuilt.
            if (slot == nullptr) slot = std::make_unique<GmCore>(log);
            GmCore& core = *slot;
            core.log = log;
            core.LoadConf(record->hdr, record->ccfg, record->ncfg.data());
            core.row = static_cast<uint64_t>(r);
            core.col = static_cast<uint64_t>(c);
            core.ignore_port_enables = false;
            north_core_imports(r, c) = &core.north_import;
            south_core_imports(r, c) = &core.south_import;
            west_core_imports(r, c) = &core.west_import;
            east_core_imports(r, c) = &core.east_import;

            // Links of an earlier Init may point at ports that no longer exist.
            core.north_link = r > 0 ? &south_boundary_imports(r - 1, c) : nullptr;
            core.south_link = r + 1 < rows ? &north_boundary_imports(r + 1, c) : nullptr;
            core.east_link = c > 0 ? &west_boundary_imports(r, c - 1) : nullptr;
            core.west_link = c + 1 < cols ? &east_boundary_imports(r, c + 1) : nullptr;
        }
    }

    // nn_ports holds only host ports. port_map turns an index into structure.ports into an
    // nn_ports index, and holds -1 for every other port.
    const auto host_count = static_cast<std::size_t>(
        std::count_if(structure.ports.begin(), structure.ports.end(),
                      [](const nnhw::Port& p) { return p.type == nnhw::Port::Type::HostPort; }));
    nn_ports.resize(host_count);
    for (auto& port : nn_ports) {
        if (port == nullptr) port = std::make_unique<NnPort>();
        // Lines of an earlier Init may point at cores that no longer exist; a port that a
        // failing Init does not reach again must not keep them.
        port->lines.clear();
    }
    port_map.assign(structure.ports.size(), -1);

    std::size_t host_index = 0;
    for (std::size_t i = 0; i < structure.ports.size(); ++i) {
        const nnhw::Port& port = structure.ports[i];
        if (port.type != nnhw::Port::Type::HostPort) continue;
        AttachPort(i, host_index, port);
        ++host_index;
    }
}

void GmSim::AttachPort(std::size_t port_index, std::size_t host_index, const nnhw::Port& port) {
    // Border checks compare as unsigned numbers, so a negative value fails them.
    const auto first = static_cast<uint32_t>(port.first);
    const auto last = static_cast<uint32_t>(port.last);
    const auto tangent = static_cast<uint32_t>(port.tangent);
    if (last < first) ThrowInvalidArgument(__LINE__, "Invalid port border");

    port_map[port_index] = static_cast<int64_t>(host_index);
    NnPort& nn_port = *nn_ports[host_index];
    nn_port.simulator = this;
    nn_port.port_index = port_index;
    // The width is computed in 64 bits, so last - first + 1 cannot wrap even before the border
    // check.
    nn_port.width = uint64_t{last} - first + 1;
    nn_port.port = port;

    const bool vertical = port.side == PortSide::North || port.side == PortSide::South;
    const bool horizontal = port.side == PortSide::West || port.side == PortSide::East;
    if (!vertical && !horizontal) ThrowInvalidArgument(__LINE__, "Invalid port side");
    const auto along_limit = static_cast<uint32_t>(vertical ? cols : rows);
    const auto across_limit = static_cast<uint32_t>(vertical ? rows : cols);
    if (last >= along_limit || tangent >= across_limit) {
        ThrowInvalidArgument(__LINE__, "Invalid port border");
    }
    // Sized only now that the lines lie on the grid: a port from a file may claim 2^32 lines.
    nn_port.lines.assign(nn_port.width, nullptr);
    nn_port.line_imports.resize(nn_port.width);
    for (std::size_t j = 0; j < nn_port.width; ++j) nn_port.line_imports[j] = {&nn_port, j};

    // Each line is wired both ways. Host packets enter the core's import on that side, and the
    // core's outgoing link on that side is redirected to the line's import, replacing the null or
    // neighbour link set in Init.
    for (uint32_t j = first; j <= last; ++j) {
        const auto r = static_cast<int32_t>(vertical ? tangent : j);
        const auto c = static_cast<int32_t>(vertical ? j : tangent);
        // A line over a cell without a core delivers nothing and receives nothing.
        GmCore* core = cores[north_core_imports.Index(r, c)].get();
        if (core == nullptr) continue;
        SmdIf*& line = nn_port.lines[j - first];
        SmdIf* line_import = &nn_port.line_imports[j - first];
        switch (port.side) {
            case PortSide::North:
                line = &core->north_import;
                core->north_link = line_import;
                break;
            case PortSide::South:
                line = &core->south_import;
                core->south_link = line_import;
                break;
            case PortSide::West:
                line = &core->west_import;
                core->west_link = line_import;
                break;
            case PortSide::East:
                line = &core->east_import;
                core->east_link = line_import;
                break;
        }
    }
}

void GmSim::PostSpikes(const std::vector<ScenarioPacket>& packets) {
    for (const ScenarioPacket& entry : packets) {
        SmdPacketInfo info{entry.packet, SmdPacketInfo::Type::Normal};
        if (info.packet.GetType() != Chip2ChipPacket::Type::Spike) continue;
        Chip2ChipSpike spike(info.packet);
        // The relative delay becomes an absolute slot of the 32-tick ring, counted from the next
        // tick. Example: tick 30 and dt 3 give (3 + 31) % 32 = 2.
        spike.set_dt((spike.dt() + tick + 1) % 32);
        info.packet = spike;
        const uint32_t port = entry.port();
        // An unknown or non-host port throws, but only after the earlier packets of the vector
        // have already been posted.
        if (port >= port_map.size() || port_map[port] < 0) {
            ThrowInvalidArgument(
                __LINE__,
                PortIndexMessage(
                    ("Invalid port index of spike: port=" + std::to_string(port)).c_str(), info));
        }
        nn_ports[static_cast<std::size_t>(port_map[port])]->PostPacket(&info);
    }
}

void GmSim::PostNeuronStates(const std::vector<ScenarioPacket>& packets) {
    for (const ScenarioPacket& entry : packets) {
        SmdPacketInfo info{entry.packet, SmdPacketInfo::Type::Normal};
        // Neuron states go in unchanged: unlike spikes, they carry no delay to shift.
        if (info.packet.GetType() != Chip2ChipPacket::Type::Ns) continue;
        const uint32_t port = entry.port();
        if (port >= port_map.size() || port_map[port] < 0) {
            ThrowInvalidArgument(__LINE__, PortIndexMessage("Invalid port index of ns: ", info));
        }
        nn_ports[static_cast<std::size_t>(port_map[port])]->PostPacket(&info);
    }
}

void GmSim::Tick() {
    // The tick advances before any neuron runs, so spikes posted after this Tick are scheduled
    // relative to the new tick.
    tick = static_cast<uint8_t>((tick + 1) % 32);
    // An idle core's updates of neurons 0 to 510 change nothing; the last one closes its tick.
    constexpr std::size_t last = GmCore::kNeurons - 1;
    // The cores run in lockstep: neuron n of every core is processed before neuron n + 1 of any
    // core, in row-major core order.
    for (std::size_t neuron = 0; neuron < last; ++neuron) {
        for (const auto& core : cores) {
            if (core != nullptr && !core->Idle()) core->ProcessNeuron(neuron);
        }
    }
    for (const auto& core : cores) {
        if (core != nullptr) core->ProcessNeuron(last);
    }
}

// Distance is the gap from the nearer end line of a port along its edge, plus the gap across to
// its tangent. Ties keep the lower index, and 0 is returned when there are no ports. Example: a
// north port with first 2, last 5 and tangent 0, and cell (3,4): min(2, 1) + 3 = 4.
std::size_t GmSim::FindNearestPort(CoreAdr adr) const {
    std::size_t best = 0;
    int64_t best_distance = -1;
    for (std::size_t h = 0; h < nn_ports.size(); ++h) {
        const nnhw::Port& port = nn_ports[h]->port;
        const bool vertical = port.side == PortSide::North || port.side == PortSide::South;
        const int64_t along = vertical ? adr.col.value : adr.row.value;
        const int64_t across = vertical ? adr.row.value : adr.col.value;
        const int64_t distance =
            std::min(std::llabs(port.first - along), std::llabs(port.last - along)) +
            std::llabs(port.tangent - across);
        if (best_distance < 0 || distance < best_distance) {
            best = h;
            best_distance = distance;
        }
    }
    return best;
}

void GmSim::PostOutsideViaPort(SmdPacketInfo* info, CoreAdr destination) {
    if (nn_ports.empty()) return;  // no host port to leave by
    NnPort& nn_port = *nn_ports[FindNearestPort(destination)];
    const nnhw::Port& port = nn_port.port;
    const int32_t r = destination.row;
    const int32_t c = destination.col;
    const auto clamp = [&port](int32_t x) { return std::clamp(x, port.first, port.last); };
    int32_t line = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    switch (port.side) {
        case PortSide::North:
            line = clamp(c) - port.first;
            dx = clamp(c) - c;
            dy = r + 1 - port.tangent;
            break;
        case PortSide::South:
            line = clamp(c) - port.first;
            dx = clamp(c) - c;
            dy = r - 1 - port.tangent;
            break;
        case PortSide::West:
            line = clamp(r) - port.first;
            dx = port.tangent + 1 - c;
            dy = r - clamp(r);
            break;
        case PortSide::East:
            line = clamp(r) - port.first;
            dx = port.tangent - 1 - c;
            dy = r - clamp(r);
            break;
        default:
            return;  // a port whose side was refused by Init
    }
    info->packet.set_line(static_cast<uint32_t>(line));
    if (info->packet.GetType() == Chip2ChipPacket::Type::Spike) {
        Chip2ChipSpike spike(info->packet);
        spike.set_dx(dx);
        spike.set_dy(dy);
        info->packet = spike;
    } else {
        Chip2ChipNeuronState state(info->packet);
        state.set_dx(dx);
        state.set_dy(dy);
        info->packet = state;
    }
    nn_port.SmdPacketImportPostPacket(info, static_cast<std::size_t>(line));
}

// The destination is the arriving cell plus the packet's offsets (row + dy, column - dx). The
// offsets are then cleared, so the receiving core sees a packet addressed to itself.
void GmSim::Forward(SmdPacketInfo* info, CoreAdr key, const Matrix<SmdIf*>& imports) {
    if (info->type != SmdPacketInfo::Type::Normal) return;
    packet_offsets::Widths widths{};
    switch (info->packet.GetType()) {
        case Chip2ChipPacket::Type::Spike:
            widths = packet_offsets::kSpike;
            break;
        case Chip2ChipPacket::Type::Ns:
            widths = packet_offsets::kNeuronState;
            break;
        default:
            return;
    }
    const uint64_t word = packet_offsets::WordOf(info->packet);
    const int32_t r = key.row + packet_offsets::Dy(word, widths);
    const int32_t c = key.col - packet_offsets::Dx(word, widths);
    info->packet = packet_offsets::PacketOf(packet_offsets::WithOffsets(word, widths, 0, 0));
    // Destinations off the grid leave through the nearest host port; cells on the grid without a
    // core have a null import, and their packets are dropped.
    if (!imports.Contains(r, c)) {
        PostOutsideViaPort(info, CoreAdr{row_t(r), col_t(c)});
        return;
    }
    if (SmdIf* destination = imports(r, c); destination != nullptr) destination->PostPacket(info);
}

// A packet arriving at a cell's north boundary import is delivered to the south import of the
// destination core; the other three sides pair up the same way.
void GmSim::NorthImportPostPacket(SmdPacketInfo* info, CoreAdr key) {
    Forward(info, key, south_core_imports);
}

void GmSim::SouthImportPostPacket(SmdPacketInfo* info, CoreAdr key) {
    Forward(info, key, north_core_imports);
}

void GmSim::WestImportPostPacket(SmdPacketInfo* info, CoreAdr key) {
    Forward(info, key, east_core_imports);
}

void GmSim::EastImportPostPacket(SmdPacketInfo* info, CoreAdr key) {
    Forward(info, key, west_core_imports);
}

}  // namespace velk::test
