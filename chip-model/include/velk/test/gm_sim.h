#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <quorl/file_log.h>
#include <velk/core_adr.h>
#include <velk/gm_core.h>
#include <velk/matrix.h>
#include <velk/nnhw/port.h>
#include <velk/nnhw/structure.h>
#include <velk/packets.h>
#include <velk/smd_if.h>

namespace velk::test {

// Simulator of a whole grid of golden-model cores. Packets never queue: a packet that leaves a
// core is handed, inside the same call, straight to the core it is addressed to, and packets
// that leave the grid through a host port are appended to `out_packets`.
//
// Cores, ports and imports point at each other, so the simulator is neither copied nor moved
// and keeps its cores and ports at stable addresses.
class GmSim {
public:
    // A host port: injects packets through its lines and records those that leave by them.
    class NnPort : public SmdIf {
    public:
        NnPort() = default;
        NnPort(const NnPort&) = delete;
        NnPort& operator=(const NnPort&) = delete;
        virtual ~NnPort();

        // Injects a spike or neuron-state packet through the line its line field names; a line
        // the port does not have drops it.
        void PostPacket(SmdPacketInfo* info) override;
        // Records a packet that leaves the grid through `line`.
        void SmdPacketImportPostPacket(SmdPacketInfo* info, std::size_t line);

        // For line j, the import of the core it attaches to (null for a cell without a core:
        // nothing is delivered there).
        std::vector<SmdIf*> lines;
        // For line j, the sink into which the attached core sends packets leaving by line j.
        std::vector<SmdPacketImport<NnPort, std::size_t>> line_imports;
        nnhw::Port port;
        GmSim* simulator = nullptr;
        uint64_t port_index = 0;
        uint64_t width = 0;
    };

    GmSim() = default;
    GmSim(const GmSim&) = delete;
    GmSim& operator=(const GmSim&) = delete;
    ~GmSim();

    // Builds, loads and wires the grid. Throws quorl::Error -2 "Invalid port border" or
    // "Invalid port side" for a host port it cannot attach (earlier ports stay attached).
    void Init(const nnhw::Structure& structure);
    // Injects the spike packets of the list (other kinds are skipped), their delay counted from
    // the next tick. Throws quorl::Error -2 for a port index that names no host port.
    void PostSpikes(const std::vector<ScenarioPacket>& packets);
    // The same for neuron-state packets.
    void PostNeuronStates(const std::vector<ScenarioPacket>& packets);
    // Updates neuron n of every core (row-major) before neuron n + 1 of any core.
    void Tick();

    // Index into `nn_ports` of the host port nearest to `adr` (to the nearer end of each port).
    std::size_t FindNearestPort(CoreAdr adr) const;
    // Sends a packet addressed outside the grid out through the nearest host port; with no host
    // port it is dropped.
    void PostOutsideViaPort(SmdPacketInfo* info, CoreAdr destination);

    // Targets of the boundary imports: packets that enter position `key` from that side are
    // handed at once to the core they are addressed to.
    void NorthImportPostPacket(SmdPacketInfo* info, CoreAdr key);
    void SouthImportPostPacket(SmdPacketInfo* info, CoreAdr key);
    void WestImportPostPacket(SmdPacketInfo* info, CoreAdr key);
    void EastImportPostPacket(SmdPacketInfo* info, CoreAdr key);

    // Row-major; null for a cell without a core configuration, which holds no core.
    std::vector<std::unique_ptr<GmCore>> cores;
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<std::unique_ptr<NnPort>> nn_ports;
    // For each port of the structure, its index in `nn_ports`, or -1 for a port that is not a
    // host port.
    std::vector<int64_t> port_map;
    // For each position, the core's import of that side (null where no core configuration was
    // loaded, so nothing is delivered there).
    Matrix<SmdIf*> north_core_imports;
    Matrix<SmdIf*> south_core_imports;
    Matrix<SmdIf*> west_core_imports;
    Matrix<SmdIf*> east_core_imports;
    Matrix<NorthImport<GmSim, CoreAdr>> north_boundary_imports;
    Matrix<SouthImport<GmSim, CoreAdr>> south_boundary_imports;
    Matrix<WestImport<GmSim, CoreAdr>> west_boundary_imports;
    Matrix<EastImport<GmSim, CoreAdr>> east_boundary_imports;
    std::vector<ScenarioPacket> out_packets;
    // Tick most recently simulated; 255 before the first, so that the first tick is 0.
    uint8_t tick = 255;
    quorl::FileLog* log = nullptr;

private:
    void AttachPort(std::size_t port_index, std::size_t host_index, const nnhw::Port& port);
    // Hands a packet that entered position `key` to its destination's import in `imports`.
    void Forward(SmdPacketInfo* info, CoreAdr key, const Matrix<SmdIf*>& imports);
};

}  // namespace velk::test
