// Configuration of the golden-model core: loading, the configuration paths and tree, the data
// words with their CRC check, and the state and activity read-back.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <velk/gm_core.h>

#include "link_step.h"

namespace velk {

namespace {

using Side = GmCore::Side;

// The reflected CRC-32 register has an all-ones preset and no final inversion, and UpdateCrc feeds
// each word low byte first. Because nothing is inverted, feeding the register its own value as the
// next word leaves it at zero. ProcessCfgData applies exactly this check after the last data word.
constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // reflected CRC-32
constexpr uint32_t kCrcPreset = 0xFFFFFFFF;
// Data words of a core configuration: 512 re-send targets, then 4 target words per neuron.
constexpr uint64_t kCoreResendWords = GmCore::kAxons;
constexpr uint64_t kCoreDataWords = kCoreResendWords + 4 * GmCore::kNeurons;
// Data words of a neuron configuration: the 144-byte record.
constexpr uint64_t kNeuronDataWords = sizeof(NeuronConfiguration) / 4;

}  // namespace

void GmCore::GmNeuron::LoadConf(const NeuronConfiguration& cfg, const NeuronTargets& targets,
                                short state) {
    cfg_ = cfg;
    core_.update_plan_stale_ = true;
    targets_ = targets;
    state_ = state;
    // Only this load and a neuron stream whose check passes set loaded; the read-state answer and
    // the configured flag read it.
    loaded = true;
}

void GmCore::GmNeuron::SetCfg(std::size_t index, unsigned int data) {
    core_.update_plan_stale_ = true;
    if (index < kNeuronDataWords) {
        const uint32_t word = data;
        std::memcpy(cfg_.bytes.data() + 4 * index, &word, sizeof word);  // little-endian host
        return;
    }
    switch (index) {
        case kNeuronDataWords:
            targets_.ath_spike_target = SpikeTarget::FromWord(data);
            break;
        case kNeuronDataWords + 1:
            targets_.bth_spike_target = SpikeTarget::FromWord(data);
            break;
        case kNeuronDataWords + 2:
            // The third target word packs two fields: its low 16 bits are the flags and its high
            // 16 bits the neuron-state target.
            targets_.flags = NeuronCfgFlags::FromWord(static_cast<uint16_t>(data));
            targets_.neuron_state_target =
                NeuronStateTarget::FromWord(static_cast<uint16_t>(data >> 16));
            break;
        default:
            // A fourth target word, or any higher index, stores none of its data and only clears
            // the reserved field.
            targets_.reserved = {};
            break;
    }
}

void GmCore::TakeHeader(const ConfCoreCmdHdrPacket& hdr) {
    attempt_timeout = static_cast<uint16_t>(hdr.attempt_timeout());
    core_on = hdr.core_on();
    north_enable = hdr.north_enable();
    south_enable = hdr.south_enable();
    west_enable = hdr.west_enable();
    east_enable = hdr.east_enable();
}

void GmCore::LoadConf(const ConfCoreCmdHdrPacket& hdr, const CoreConfiguration& ccfg,
                      const NeuronConfiguration* ncfg) {
    // A direct load writes the header, the re-send targets and every neuron at once and sets
    // configured with no CRC check. ncfg must point at kNeurons configurations, and every neuron's
    // state starts at 0.
    TakeHeader(hdr);
    axon_resend = ccfg.axon_resend;
    for (std::size_t i = 0; i < kNeurons; ++i) neurons[i].LoadConf(ncfg[i], ccfg.targets[i], 0);
    configured = true;
}

void GmCore::ResetCfg() {
    // Returns the decoder to command mode only; the CRC, the word counter and the neuron range
    // keep their values until a command sets them.
    cfg_st = CfgSt::Cmd;
}

bool GmCore::AllNeuronsLoaded() const {
    for (const GmNeuron& neuron : neurons) {
        if (!neuron.loaded) return false;
    }
    return true;
}

void GmCore::UpdateCrc(uint32_t data) {
    for (int byte = 0; byte < 4; ++byte) {
        crc ^= (data >> (8 * byte)) & 0xFFu;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kCrcPolynomial : 0);
    }
}

void GmCore::ProcessCfgData(unsigned int data) {
    // Words are data while a core or neuron stream is open and commands otherwise; both stream
    // cases return, so only command-mode words reach the decoder below.
    switch (cfg_st) {
        case CfgSt::ConfCore: {
            UpdateCrc(data);
            const uint64_t n = cfg_packet_number;
            if (n < kCoreResendWords) {
                axon_resend[n] = SpikeTarget::FromWord(data);
            } else if (n < kCoreDataWords) {
                const uint64_t word = n - kCoreResendWords;
                // For example, word n = kCoreResendWords + 9 gives word 9, which is the second
                // target word (the bth spike target) of neuron 2.
                neurons[word / 4].SetCfg(kNeuronDataWords + word % 4, data);
            } else {
                cfg_st = CfgSt::Cmd;
                // Word kCoreDataWords is the check word and has already entered the register, so
                // zero means it matched the CRC of all the data words. On a mismatch the data stay
                // stored but the core is left unconfigured.
                configured = crc == 0;
            }
            ++cfg_packet_number;
            return;
        }
        case CfgSt::ConfNeuron: {
            UpdateCrc(data);
            const uint64_t n = cfg_packet_number;
            if (cfg_last_neuron >= cfg_first_neuron) {
                // Each word is written to every neuron from first to last, so one stream
                // configures a range alike; first 4 and last 7 write neurons 4, 5, 6 and 7.
                for (uint32_t i = cfg_first_neuron; i <= cfg_last_neuron; ++i) {
                    if (n < kNeuronDataWords) {
                        neurons[i].SetCfg(n, data);
                    } else {
                        neurons[i].loaded = crc == 0;
                    }
                }
                if (n >= kNeuronDataWords) cfg_st = CfgSt::Cmd;
            }
            ++cfg_packet_number;
            return;
        }
        case CfgSt::Cmd:
        case CfgSt::ReadState:
        case CfgSt::ReadMon:
            break;
    }

    // Every command restarts the register, so a stream's check covers only the words after the
    // command that opened it.
    crc = kCrcPreset;
    switch (data & 0xFu) {
        case 0:
            Reset();
            break;
        case 1:
            PostConfiguredFlag();
            break;
        case 2:
            // The range sits in bits 8 to 16 and 17 to 25; data 0x000E0402 opens a stream for
            // neurons 4 to 7.
            cfg_first_neuron = (data >> 8) & 0x1FFu;
            cfg_last_neuron = (data >> 17) & 0x1FFu;
            cfg_packet_number = 0;
            cfg_st = CfgSt::ConfNeuron;
            break;
        case 3:
            TakeHeader(ConfCoreCmdHdrPacket::FromWord(data));
            cfg_packet_number = 0;
            cfg_st = CfgSt::ConfCore;
            break;
        case 4:
            ReadStateCmdProcess();
            break;
        case 5:
            ReadMonCmdProcess();
            break;
        default:
            break;
    }
}

void GmCore::PostCfgDataToSelf(uint32_t data) {
    Chip2ChipCfgData packet;
    packet.set_data(data);
    SmdPacketInfo info{packet, SmdPacketInfo::Type::Normal};
    PostPacket(&info, Side::Inner);
}

void GmCore::ReadStateCmdProcess() {
    // The status word uses 6 to tag a read-state answer, bit 4 for core_on and bit 5 for
    // configured, so a core that is on but unconfigured gives 22. One word per 32 neurons follows,
    // with bit i of word g set when neuron 32g + i is loaded.
    PostCfgDataToSelf(6u + 16u * core_on + 32u * configured);
    for (std::size_t group = 0; group < kNeurons / 32; ++group) {
        uint32_t word = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            if (neurons[32 * group + i].loaded) word |= uint32_t{1} << i;
        }
        PostCfgDataToSelf(word);
    }
}

void GmCore::ReadMonCmdProcess() {
    PostCfgDataToSelf(7u);
    for (std::size_t group = 0; group < kNeurons / 32; ++group) {
        // Word g comes from entry g / 2, shifted by 0 or 32 bits, so even words take an entry's
        // low 32 bits and odd words the next 32.
        PostCfgDataToSelf(static_cast<uint32_t>(spike_activity[group / 2] >> (32 * (group % 2))));
    }
}

void GmCore::PostConfiguredFlag() {
    Chip2ChipCfgCoreConfiguredFlag packet;
    // The flag is true only when the core data passed their check (or came through LoadConf) and
    // every neuron is loaded.
    packet.set_configured(configured && AllNeuronsLoaded());
    SmdPacketInfo info{packet, SmdPacketInfo::Type::Normal};
    PostPacket(&info, Side::Inner);
}

void GmCore::AbortCfg() {
    // An interrupted stream invalidates what it was writing: a core stream clears configured, and
    // a neuron stream unmarks its whole range, even neurons whose words all arrived.
    if (cfg_st == CfgSt::ConfCore) {
        configured = false;
    } else if (cfg_st == CfgSt::ConfNeuron) {
        for (uint32_t i = cfg_first_neuron; i <= cfg_last_neuron; ++i) neurons[i].loaded = false;
    }
    ResetCfg();
}

void GmCore::ArriveCfgData(const SmdPacketInfo& info, Side side) {
    // A word arriving from a side this core sends down the path is travelling back toward the
    // path's start, so it goes on by rev_path and is never processed here.
    if (fix_path[static_cast<std::size_t>(side)]) {
        SendThroughLink(rev_path, info);  // Inner has no link: the answer is dropped
        return;
    }
    if (fix_path[static_cast<std::size_t>(Side::Inner)]) {
        ProcessCfgData(Chip2ChipCfgData(info.packet).data());
    }
    // Going down the path, the word is processed here first when Inner is marked, then copied to
    // every marked side except the arrival side, so every core of a multicast tree gets it.
    for (Side out : {Side::North, Side::South, Side::West, Side::East}) {
        if (out != side && fix_path[static_cast<std::size_t>(out)]) SendThroughLink(out, info);
    }
}

void GmCore::SendPathHop(const SmdPacketInfo& info, Side out) {
    // Every path kind, the configured flag included, keeps its offsets in the same bits.
    Chip2ChipCfgPath packet(info.packet);
    packet.set_dx(packet.dx() + LinkStepDx(out));
    packet.set_dy(packet.dy() + LinkStepDy(out));
    SendThroughLink(out, SmdPacketInfo{packet, info.type});
}

// Chooses east for a positive dx and west for a negative one, each only when LinkUsable allows it;
// Inner means dx is zero or that link is unusable.
Side GmCore::PathHopX(int32_t dx) const {
    if (dx > 0 && LinkUsable(Side::East, true)) return Side::East;
    if (dx < 0 && LinkUsable(Side::West, true)) return Side::West;
    return Side::Inner;
}

Side GmCore::PathHopY(int32_t dy) const {
    if (dy > 0 && LinkUsable(Side::South, true)) return Side::South;
    if (dy < 0 && LinkUsable(Side::North, true)) return Side::North;
    return Side::Inner;
}

void GmCore::ArriveCfgCcf(const SmdPacketInfo& info) {
    SendPathHop(info, rev_path);
}

void GmCore::ArriveCfgPath(const SmdPacketInfo& info, Side side) {
    // rev_path records the arrival side at every core the path crosses; answers and configured
    // flags follow it back.
    rev_path = side;
    const Chip2ChipCfgPath packet(info.packet);
    // At offsets 0,0 this core is the path's end: marking Inner lets later data words be processed
    // here, and the configured flag is answered at once.
    if (packet.dx() == 0 && packet.dy() == 0) {
        fix_path[static_cast<std::size_t>(Side::Inner)] = true;
        PostConfiguredFlag();
        return;
    }
    Side out = PathHopX(packet.dx());
    // x is settled before y, so a path runs along its row first and turns only once dx is zero or
    // its link is blocked.
    if (out == Side::Inner) out = PathHopY(packet.dy());
    if (out == Side::Inner) return;  // no detours: the path ends here
    fix_path[static_cast<std::size_t>(out)] = true;
    SendPathHop(info, out);
}

void GmCore::ArriveMcastPath(const SmdPacketInfo& info, Side side) {
    AbortCfg();
    bool passed_on = false;
    for (Side out : {Side::North, Side::South, Side::West, Side::East}) {
        // A core already on a path only relays the packet, unchanged, along its marked sides
        // except the arrival side; it neither re-marks sides nor adjusts offsets.
        if (!fix_path[static_cast<std::size_t>(out)]) continue;
        passed_on = true;
        if (out != side) SendThroughLink(out, info);
    }
    if (passed_on) return;

    rev_path = side;
    fix_path[static_cast<std::size_t>(Side::Inner)] = true;
    const Chip2ChipMcastPath packet(info.packet);
    // The tree spreads along x, and from every core of that row along y.
    for (Side out : {PathHopX(packet.dx()), PathHopY(packet.dy())}) {
        if (out == Side::Inner) continue;
        fix_path[static_cast<std::size_t>(out)] = true;
        SendPathHop(info, out);
    }
}

void GmCore::ArriveCfgRst(const SmdPacketInfo& info, Side) {
    // A reset walks the same x-then-y route as a path packet, clears the mark at each hop and
    // clears Inner at the end core. rev_path becomes Inner, so a word later sent back through this
    // core is dropped.
    AbortCfg();
    rev_path = Side::Inner;
    const Chip2ChipRstPath packet(info.packet);
    if (packet.dx() == 0 && packet.dy() == 0) {
        fix_path[static_cast<std::size_t>(Side::Inner)] = false;
        return;
    }
    Side out = PathHopX(packet.dx());
    if (out == Side::Inner) out = PathHopY(packet.dy());
    if (out == Side::Inner) return;
    fix_path[static_cast<std::size_t>(out)] = false;
    SendPathHop(info, out);
}

void GmCore::ArriveCfgRem(const SmdPacketInfo& info) {
    AbortCfg();
    rev_path = Side::Inner;
    fix_path[static_cast<std::size_t>(Side::Inner)] = false;
    // Each mark is cleared before the packet leaves by it, so the removal spreads down every
    // branch, and a copy that reaches a cleared core again goes no further.
    for (Side out : {Side::East, Side::West, Side::South, Side::North}) {
        if (!fix_path[static_cast<std::size_t>(out)]) continue;
        fix_path[static_cast<std::size_t>(out)] = false;
        SendThroughLink(out, info);
    }
}

}  // namespace velk
