// Construction, links, packet routing and spike delivery of the golden-model core.

#include <cstddef>
#include <cstdint>

#include <velk/gm_core.h>
#include <velk/packet_offsets.h>

#include "link_step.h"

namespace velk {

namespace {

using Side = GmCore::Side;

// Hand-ons in progress on this thread; see kForwardDepthBudget. Deliveries between cores nest
// synchronously, so the count spans every core driven from the thread.
thread_local int forward_depth = 0;

// Counts nested hand-ons on the calling thread. Once the depth reaches kForwardDepthBudget, the
// guard is not admitted and does not touch the count, so its destructor decrements only what its
// constructor incremented.
class ForwardGuard {
public:
    ForwardGuard() : admitted_(forward_depth < GmCore::kForwardDepthBudget) {
        if (admitted_) ++forward_depth;
    }
    ~ForwardGuard() {
        if (admitted_) --forward_depth;
    }
    ForwardGuard(const ForwardGuard&) = delete;
    ForwardGuard& operator=(const ForwardGuard&) = delete;

    bool admitted() const { return admitted_; }

private:
    bool admitted_;
};

struct LinkChoice {
    Side side;
    // The link may also be used when the core ignores its port enables.
    bool ignorable;
};

// Links tried, in order, for a packet that is not yet at its core.
struct LinkPreference {
    LinkChoice choices[4];
    int count;
};

// In every table, the first link moves the packet straight toward its target, and only that link
// may bypass the port enables. The others are detours, with the link pointing away tried last
// where present.
constexpr LinkPreference kSouthFirst{
    {{Side::South, true}, {Side::West, false}, {Side::East, false}}, 3};
constexpr LinkPreference kNorthFirst{
    {{Side::North, true}, {Side::West, false}, {Side::East, false}}, 3};
constexpr LinkPreference kEastThenSouth{
    {{Side::East, true}, {Side::South, false}, {Side::North, false}, {Side::West, false}}, 4};
constexpr LinkPreference kEastLevel{
    {{Side::East, true}, {Side::North, false}, {Side::South, false}}, 3};
constexpr LinkPreference kEastThenNorth{
    {{Side::East, true}, {Side::North, false}, {Side::South, false}, {Side::West, false}}, 4};
constexpr LinkPreference kWestThenSouth{
    {{Side::West, true}, {Side::South, false}, {Side::North, false}, {Side::East, false}}, 4};
constexpr LinkPreference kWestLevel{
    {{Side::West, true}, {Side::North, false}, {Side::South, false}}, 3};
constexpr LinkPreference kWestThenNorth{
    {{Side::West, true}, {Side::North, false}, {Side::South, false}, {Side::East, false}}, 4};

// Positive dx means the target lies east and positive dy means it lies south, since those hops
// decrement the offset. For example, dx = 2 and dy = -1 picks kEastThenNorth. Zero offsets fall to
// kNorthFirst, but callers deliver those locally first.
const LinkPreference& PreferenceFor(int32_t dx, int32_t dy) {
    if (dx == 0) return dy > 0 ? kSouthFirst : kNorthFirst;
    if (dx > 0) return dy > 0 ? kEastThenSouth : (dy == 0 ? kEastLevel : kEastThenNorth);
    return dy > 0 ? kWestThenSouth : (dy == 0 ? kWestLevel : kWestThenNorth);
}

}  // namespace

// A value outside the enum yields "Unknown".
const char* GmCore::Side2Name(Side side) {
    switch (side) {
        case Side::Inner:
            return "Inner";
        case Side::North:
            return "North";
        case Side::South:
            return "South";
        case Side::West:
            return "West";
        case Side::East:
            return "East";
    }
    return "Unknown";
}

// A value outside the enum yields "Unknown".
const char* GmCore::CfgSt2Name(CfgSt state) {
    switch (state) {
        case CfgSt::Cmd:
            return "Cmd";
        case CfgSt::ConfNeuron:
            return "ConfNeuron";
        case CfgSt::ConfCore:
            return "ConfCore";
        case CfgSt::ReadState:
            return "ReadState";
        case CfgSt::ReadMon:
            return "ReadMon";
    }
    return "Unknown";
}

GmCore::GmCore(quorl::FileLog* log_sink) : log(log_sink) {
    // Reserving first means emplace_back never reallocates while the neurons are built, each with
    // a reference to this core and its index.
    neurons.reserve(kNeurons);
    for (std::size_t i = 0; i < kNeurons; ++i) neurons.emplace_back(*this, i);
    ResetCfg();
}

GmCore::~GmCore() = default;

// Only records of type Normal are handled, and they are tagged with the side they arrived on. The
// second argument is ignored.
void GmCore::NorthImportPostPacket(SmdPacketInfo* info, std::size_t) {
    if (info->type == SmdPacketInfo::Type::Normal) PostPacket(info, Side::North);
}

void GmCore::SouthImportPostPacket(SmdPacketInfo* info, std::size_t) {
    if (info->type == SmdPacketInfo::Type::Normal) PostPacket(info, Side::South);
}

void GmCore::WestImportPostPacket(SmdPacketInfo* info, std::size_t) {
    if (info->type == SmdPacketInfo::Type::Normal) PostPacket(info, Side::West);
}

void GmCore::EastImportPostPacket(SmdPacketInfo* info, std::size_t) {
    if (info->type == SmdPacketInfo::Type::Normal) PostPacket(info, Side::East);
}

// Dispatches by packet type. Only the configuration packets that depend on direction receive the
// arrival side. A type with no case here is dropped.
void GmCore::PostPacket(SmdPacketInfo* info, Side side) {
    switch (info->packet.GetType()) {
        case Chip2ChipPacket::Type::Spike:
            ArriveSpike(Chip2ChipSpike(info->packet));
            break;
        case Chip2ChipPacket::Type::Ns:
            ArriveNeuronState(Chip2ChipNeuronState(info->packet));
            break;
        case Chip2ChipPacket::Type::CfgData:
            ArriveCfgData(*info, side);
            break;
        case Chip2ChipPacket::Type::CfgCcf:
            ArriveCfgCcf(*info);
            break;
        case Chip2ChipPacket::Type::CfgPath:
            ArriveCfgPath(*info, side);
            break;
        case Chip2ChipPacket::Type::McastPath:
            ArriveMcastPath(*info, side);
            break;
        case Chip2ChipPacket::Type::CfgRst:
            ArriveCfgRst(*info, side);
            break;
        case Chip2ChipPacket::Type::CfgRem:
            ArriveCfgRem(*info);
            break;
    }
}

// Builds the raw packet word and hands it to RouteOffsetPacket, so a spike is routed one hop at a
// time like every other offset packet.
void GmCore::PostPacket(const SpikeTarget& target, unsigned char tick, bool sign) {
    const uint32_t slot = SpikeDeliveryTick(target.dt(), tick);
    // A packet for this core itself arrives at once; delivering it directly skips building it.
    if (target.dx() == 0 && target.dy() == 0) {
        DeliverSpike(target.axon(), slot, sign);
        return;
    }
    // Bits 0-26 of a spike target (dx, dy, axon) are bits 4-30 of its packet.
    const uint64_t word = (uint64_t{target.Word()} & 0x7FFFFFF) << 4 | uint64_t{slot} << 31 |
                          uint64_t{sign} << 36 | uint64_t{3} << 38;
    RouteOffsetPacket(word, packet_offsets::kSpike);
}

// A state aimed at a neuron of this core is added to its extension at once. Otherwise it is packed
// into a packet word and routed.
void GmCore::PostPacket(const NeuronStateTarget& target, short value) {
    if (target.dx() == 0 && target.dy() == 0) {
        AddStateExtension(target.neuron(), value);
        return;
    }
    Chip2ChipNeuronState packet;
    packet.set_dx(target.dx());
    packet.set_dy(target.dy());
    packet.set_neuron(target.neuron());
    packet.set_ns(value);
    packet.set_attempts(3);
    RouteOffsetPacket(packet_offsets::WordOf(packet), packet_offsets::kNeuronState);
}

// Inner and unconnected sides give null, and SendThroughLink then drops the packet.
SmdIf* GmCore::Link(Side side) const {
    switch (side) {
        case Side::North:
            return north_link;
        case Side::South:
            return south_link;
        case Side::West:
            return west_link;
        case Side::East:
            return east_link;
        case Side::Inner:
            break;
    }
    return nullptr;
}

bool GmCore::LinkUsable(Side side, bool ignorable) const {
    // ignore_port_enables applies only to the first-choice link of each table. Detours always need
    // their enable.
    if (ignorable && ignore_port_enables) return true;
    switch (side) {
        case Side::North:
            return north_enable;
        case Side::South:
            return south_enable;
        case Side::West:
            return west_enable;
        case Side::East:
            return east_enable;
        case Side::Inner:
            break;
    }
    return false;
}

// The packet is dropped silently when there is no link or the depth budget is spent. The guard
// stays alive across the receiver's PostPacket, so deliveries nested inside it count against the
// same budget.
void GmCore::SendThroughLink(Side side, const SmdPacketInfo& info) {
    SmdIf* link = Link(side);
    if (link == nullptr) return;
    ForwardGuard guard;
    if (!guard.admitted()) return;
    // The receiver may rewrite the record, so each link gets its own copy.
    SmdPacketInfo copy = info;
    link->PostPacket(&copy);
}

// Uses the first usable link in preference order and rewrites the offsets for that hop. For
// example, dx = 2 and dy = -1 sent East become dx = 1 and dy = -1, while the North detour gives dx
// = 2 and dy = 0. If no link is usable, the packet is dropped.
void GmCore::RouteOffsetPacket(uint64_t word, packet_offsets::Widths widths) {
    const int32_t dx = packet_offsets::Dx(word, widths);
    const int32_t dy = packet_offsets::Dy(word, widths);
    const LinkPreference& preference = PreferenceFor(dx, dy);
    for (int i = 0; i < preference.count; ++i) {
        const LinkChoice choice = preference.choices[i];
        if (!LinkUsable(choice.side, choice.ignorable)) continue;
        const uint64_t hopped = packet_offsets::WithOffsets(
            word, widths, dx + LinkStepDx(choice.side), dy + LinkStepDy(choice.side));
        SendThroughLink(choice.side, SmdPacketInfo{packet_offsets::PacketOf(hopped),
                                                   SmdPacketInfo::Type::Normal});
        return;
    }
}

// A spike that has not reached its core is rebuilt as a target and sent on with tick 0. At its
// core, its dt is used directly as the scheduler slot.
void GmCore::ArriveSpike(const Chip2ChipSpike& packet) {
    if (packet.dx() != 0 || packet.dy() != 0) {
        SpikeTarget target;
        target.set_dx(packet.dx());
        target.set_dy(packet.dy());
        target.set_axon(packet.axon());
        target.set_dt(packet.dt());
        PostPacket(target, 0, packet.sign() != 0);
        return;
    }
    DeliverSpike(packet.axon(), packet.dt(), packet.sign() != 0);
}

void GmCore::DeliverSpike(uint32_t axon, uint32_t slot, bool sign) {
    // A negative spike stores entry 2 and a positive one stores entry 1.
    scheduler_.Set(slot, axon, sign ? 2 : 1);
    const SpikeTarget resend = axon_resend[axon];
    // A resend entry that points back at this same axon on this core means the spike is not
    // resent. Any other entry, including another axon here, is delivered or routed.
    if (resend.dx() == 0 && resend.dy() == 0 && resend.axon() == axon) return;
    ForwardGuard guard;
    // The guard bounds chains of resends, such as a pair of axons that resend to each other, which
    // would otherwise recurse without limit.
    if (!guard.admitted()) return;
    PostPacket(resend, static_cast<unsigned char>(slot), sign);
}

// A neuron state that has not reached its core is routed on. At its core, it is added to the
// neuron's extension.
void GmCore::ArriveNeuronState(const Chip2ChipNeuronState& packet) {
    if (packet.dx() != 0 || packet.dy() != 0) {
        NeuronStateTarget target;
        target.set_dx(packet.dx());
        target.set_dy(packet.dy());
        target.set_neuron(packet.neuron());
        PostPacket(target, packet.ns());
        return;
    }
    AddStateExtension(packet.neuron(), packet.ns());
}

void GmCore::AddStateExtension(uint32_t neuron, int16_t value) {
    int16_t& extension = state_extensions_[neuron];
    // The sum wraps in 16 bits; for example, 32767 plus 1 gives -32768. A nonzero extension makes
    // Quiescent fail, so idle_ is cleared.
    extension = static_cast<int16_t>(static_cast<uint16_t>(extension + value));
    idle_ = false;
}

}  // namespace velk
