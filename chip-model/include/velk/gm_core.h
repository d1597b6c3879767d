#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include <quorl/file_log.h>
#include <velk/core_configuration.h>
#include <velk/packet_offsets.h>
#include <velk/packets.h>
#include <velk/smd_if.h>
#include <velk/spike_scheduler.h>
#include <velk/synapse_lists.h>
#include <velk/targets.h>

namespace velk {

// Bit-accurate software model of one 512-neuron core: neuron update and spike scheduler, the
// router that moves packets one hop at a time through four links, and the configuration
// protocol. The core never throws: a packet it cannot route is dropped.
//
// Members are public and named as in the status text because test benches and the grid
// simulator wire, set and inspect them directly.
class GmCore {
public:
    static constexpr std::size_t kNeurons = kCoreNeurons;
    static constexpr std::size_t kAxons = kCoreAxons;
    static constexpr std::size_t kSlots = SpikeScheduler::kSlots;
    // Packets handed on (through a link, or as an axon re-send) while this many hand-ons are
    // already in progress on the thread are dropped: a re-send cycle or a detour that bounces
    // between cores would otherwise recurse until the stack overflows.
    static constexpr int kForwardDepthBudget = 1024;

    // The side a packet arrived from.
    enum class Side : uint8_t { Inner = 0, North = 1, South = 2, West = 3, East = 4 };
    enum class CfgSt : uint8_t {
        Cmd = 0,
        ConfNeuron = 1,
        ConfCore = 2,
        ReadState = 3,
        ReadMon = 4
    };
    static const char* Side2Name(Side side);
    static const char* CfgSt2Name(CfgSt state);

    // Aligned so that the fields one update reads share a cache line.
    class alignas(64) GmNeuron {
    public:
        GmNeuron(GmCore& core, std::size_t index)
            : core_(core), index_(static_cast<uint16_t>(index)) {}

        // One update on the slot of the current tick; true when the neuron emitted a spike.
        bool Tick(const SpikeScheduler::SlotView& slot);

        void LoadConf(const NeuronConfiguration& cfg, const NeuronTargets& targets, short state);
        // Writes configuration word `index` (0..39) as the configuration protocol numbers them.
        void SetCfg(std::size_t index, unsigned int data);
        void GetConf(NeuronConfiguration& cfg, NeuronTargets& targets, short* state) const;
        void LoadMemory(const NeuronConfiguration& cfg, const NeuronTargets& targets, short state,
                        short state_extension, bool is_loaded);
        void GetMemory(NeuronConfiguration& cfg, NeuronTargets& targets, bool& is_loaded,
                       short* state, short* state_extension) const;

        // Sum of the neuron-state values delivered since the last update. Kept by the core in one
        // small array, because values arrive for neurons whose records are not in the cache.
        int16_t& state_extension() {
            core_.idle_ = false;  // the caller may write it
            return core_.state_extensions_[index_];
        }
        int16_t state_extension() const { return core_.state_extensions_[index_]; }

        GmCore& core_;
        // The neuron's entries in the core's synapse lists, and whether it has a list, set with
        // the update plan.
        std::span<const SynapseLists::Entry> synapses_;
        bool synapses_listed_ = false;
        // The neuron's position in its core.
        uint16_t index_;
        // The fields one update reads come first, so that they share one cache line. The core
        // derives its update plan from `cfg_` and `targets_`, so they change only through the
        // loading operations above.
        NeuronTargets targets_;
        int16_t state_ = 0;
        bool loaded = false;
        NeuronConfiguration cfg_;
    };

    explicit GmCore(quorl::FileLog* log);
    virtual ~GmCore();
    GmCore(const GmCore&) = delete;
    GmCore& operator=(const GmCore&) = delete;

    // Clears every neuron's state, state extension and loaded flag and the whole scheduler.
    virtual void Reset();
    // Builds a neuron-state packet for `target` and routes it.
    virtual void PostPacket(const NeuronStateTarget& target, short value);
    // Builds a spike packet for `target`, delivered in slot (target dt + tick) mod 32, and
    // routes it.
    virtual void PostPacket(const SpikeTarget& target, unsigned char tick, bool sign);

    // Routes or consumes one packet that arrived from `side`.
    void PostPacket(SmdPacketInfo* info, Side side);

    // Targets of the four imports: packets of a delivery type other than Normal are ignored.
    void NorthImportPostPacket(SmdPacketInfo* info, std::size_t key);
    void SouthImportPostPacket(SmdPacketInfo* info, std::size_t key);
    void WestImportPostPacket(SmdPacketInfo* info, std::size_t key);
    void EastImportPostPacket(SmdPacketInfo* info, std::size_t key);

    // Updates one neuron of the current tick; after neuron 511 closes the tick.
    void ProcessNeuron(std::size_t neuron);
    // Updates neurons 0 to 511 in order and closes the tick.
    void Tick();
    uint8_t tick() const { return tick_; }
    // True while updating neurons 0 to 510 would change nothing, so that a caller may skip
    // them: the core is off, or each of its neurons only clears its state extension and none
    // holds one or is marked active. Re-derived when a tick closes.
    bool Idle() const { return !core_on || (idle_ && !update_plan_stale_); }

    // Loads the header, the re-send table and 512 neuron configurations (states 0).
    void LoadConf(const ConfCoreCmdHdrPacket& hdr, const CoreConfiguration& ccfg,
                  const NeuronConfiguration* ncfg);
    void ResetCfg();
    // One data word of the configuration protocol.
    void ProcessCfgData(unsigned int data);
    void ReadStateCmdProcess();
    void ReadMonCmdProcess();

    // Direct loading and read-back; every image pointer may be null to skip that part. The
    // scheduler image holds 32 x 64 words of eight 2-bit entries each.
    void LoadConf(const CoreConfigurationDirectLoad& cfg, const unsigned short* scheduler_image,
                  const short* states);
    void GetConf(CoreConfigurationDirectLoad& cfg, unsigned short* scheduler_image,
                 short* states) const;
    void LoadMemory(const CoreConfigurationDirectLoad& cfg, bool is_configured,
                    const unsigned short* scheduler_image, const short* states,
                    const unsigned int* loaded_words, const short* state_extensions,
                    const unsigned int* activity_words);
    void GetMemory(CoreConfigurationDirectLoad& cfg, bool& is_configured,
                   unsigned short* scheduler_image, short* states, unsigned int* loaded_words,
                   short* state_extensions, unsigned int* activity_words) const;
    void GetMemoryBlocks(short* state_extensions, unsigned int* activity_words,
                         unsigned int* loaded_words) const;

    // One-line status text; leaves the stream in hexadecimal mode with fill '0'.
    void Print(std::ostream& out) const;

    SmdIf* north_link = nullptr;
    SmdIf* south_link = nullptr;
    SmdIf* west_link = nullptr;
    SmdIf* east_link = nullptr;
    NorthImport<GmCore, std::size_t> north_import{this, 0};
    SouthImport<GmCore, std::size_t> south_import{this, 0};
    WestImport<GmCore, std::size_t> west_import{this, 0};
    EastImport<GmCore, std::size_t> east_import{this, 0};
    SpikeScheduler scheduler_;
    std::vector<GmNeuron> neurons;
    std::array<SpikeTarget, kAxons> axon_resend{};
    // Bit i of word i / 64: neuron i emitted a spike in its last update.
    std::array<uint64_t, kNeurons / 64> spike_activity{};
    uint16_t attempt_timeout = 0xFFFF;
    uint8_t tick_ = 0;
    bool north_enable = true;
    bool south_enable = true;
    bool west_enable = true;
    bool east_enable = true;
    bool core_on = false;

private:
    // Beside `core_on`, since the grid simulator reads all three for every neuron of a tick.
    bool update_plan_stale_ = true;
    bool idle_ = false;

public:
    bool configured = false;
    std::array<bool, 5> fix_path{};  // indexed by Side
    Side rev_path = Side::Inner;
    bool ignore_port_enables = true;
    CfgSt cfg_st = CfgSt::Cmd;
    uint64_t cfg_packet_number = 0;
    uint32_t cfg_first_neuron = 0;
    uint32_t cfg_last_neuron = 0;
    uint32_t crc = 0xFFFFFFFF;
    uint64_t col = 0;
    uint64_t row = 0;
    quorl::FileLog* log = nullptr;

private:
    using NeuronMask = std::array<uint64_t, kNeurons / 64>;

    // The update plan, derived from the neurons' configurations and rebuilt before the first
    // update that follows a change of any of them (`update_plan_stale_`): each neuron's synapse
    // list, and the neurons whose update can change nothing but clear their state extension.
    SynapseLists synapse_lists_;
    NeuronMask extension_only_{};
    // By neuron: GmNeuron::state_extension().
    std::array<int16_t, kNeurons> state_extensions_{};

    // Whether the core is idle at the close of a tick.
    bool Quiescent() const;

    void RebuildUpdatePlan();
    // Whether the update of the neuron does more than clear its state extension.
    bool FullUpdate(std::size_t neuron) const {
        return ((extension_only_[neuron / 64] >> (neuron % 64)) & 1u) == 0;
    }
    SmdIf* Link(Side side) const;
    bool LinkUsable(Side side, bool ignorable) const;
    bool AllNeuronsLoaded() const;
    void TakeHeader(const ConfCoreCmdHdrPacket& hdr);
    ConfCoreCmdHdrPacket MakeHeader(ConfCoreCmdHdrPacket hdr) const;
    void LoadSchedulerImage(const unsigned short* scheduler_image);
    // Sends a copy of the packet through the link of `side`; a null link drops it.
    void SendThroughLink(Side side, const SmdPacketInfo& info);
    // Moves a spike or neuron-state packet (its 40-bit word) one hop towards its core, or drops
    // it when no link is usable.
    void RouteOffsetPacket(uint64_t word, packet_offsets::Widths widths);
    void ArriveSpike(const Chip2ChipSpike& packet);
    void ArriveNeuronState(const Chip2ChipNeuronState& packet);
    // A spike that has reached this core: into the scheduler, then re-sent as the axon asks.
    void DeliverSpike(uint32_t axon, uint32_t slot, bool sign);
    // A neuron-state value that has reached this core.
    void AddStateExtension(uint32_t neuron, int16_t value);
    void ArriveCfgData(const SmdPacketInfo& info, Side side);
    // Sends a path packet one hop through `out`, moving its offsets one step.
    void SendPathHop(const SmdPacketInfo& info, Side out);
    // The side a configuration path leaves by (x before y, no detours); Inner when none.
    Side PathHopX(int32_t dx) const;
    Side PathHopY(int32_t dy) const;
    void ArriveCfgCcf(const SmdPacketInfo& info);
    void ArriveCfgPath(const SmdPacketInfo& info, Side side);
    void ArriveMcastPath(const SmdPacketInfo& info, Side side);
    void ArriveCfgRst(const SmdPacketInfo& info, Side side);
    void ArriveCfgRem(const SmdPacketInfo& info);
    void AbortCfg();
    void PostConfiguredFlag();
    void PostCfgDataToSelf(uint32_t data);
    void UpdateCrc(uint32_t data);
};

}  // namespace velk
