/*
 * Prints chip-to-chip packets and the simulator's packet info as space-led name=value text.
 * Chip2ChipPacket::Print reads the packet's type, writes its name, and builds the matching typed
 * packet from itself, whose printer writes that kind's fields. SmdPacketInfo::Print writes the
 * info's type before handing its packet to that dispatcher. The path kinds share WritePath, which
 * needs only line(), dx() and dy().
 */
#include <iomanip>

#include <velk/packets.h>

namespace velk {

std::ostream& operator<<(std::ostream& out, Chip2ChipSpike packet) {
    return out << " line=" << packet.line() << " dx=" << packet.dx() << " dy=" << packet.dy()
               << " axon=" << packet.axon() << " dt=" << packet.dt() << " sign=" << packet.sign()
               << " attempts=" << packet.attempts();
}

std::ostream& operator<<(std::ostream& out, Chip2ChipNeuronState packet) {
    return out << " line=" << packet.line() << " dx=" << packet.dx() << " dy=" << packet.dy()
               << " ns=" << packet.ns() << " neuron=" << packet.neuron()
               << " attempts=" << packet.attempts();
}

// Leaves the stream in decimal with fill character '0', which later printers on the same
// stream inherit.
std::ostream& operator<<(std::ostream& out, Chip2ChipCfgData packet) {
    // setw(8) pads only the data: 0x1a2b prints as 00001a2b, in lowercase unless the stream
    // already has uppercase set.
    return out << " line=" << packet.line() << " data=" << std::hex << std::setfill('0')
               << std::setw(8) << packet.data() << std::dec;
}

namespace {

template <typename PathPacket>
std::ostream& WritePath(std::ostream& out, const PathPacket& packet) {
    return out << " line=" << packet.line() << " dx=" << packet.dx() << " dy=" << packet.dy();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Chip2ChipCfgPath packet) {
    return WritePath(out, packet);
}

std::ostream& operator<<(std::ostream& out, Chip2ChipMcastPath packet) {
    return WritePath(out, packet);
}

std::ostream& operator<<(std::ostream& out, Chip2ChipRstPath packet) {
    return WritePath(out, packet);
}

std::ostream& operator<<(std::ostream& out, Chip2ChipRemPath packet) {
    // Only the line is printed for this kind; no offsets are shown.
    return out << " line=" << packet.line();
}

std::ostream& operator<<(std::ostream& out, Chip2ChipCfgCoreConfiguredFlag packet) {
    return WritePath(out, packet) << " configured=" << packet.configured();
}

std::ostream& Chip2ChipPacket::Print(std::ostream& out) const {
    // CfgCcf breaks out of the switch, and so does any type value outside the enumerators, so both
    // end in the CfgCcf printing after it.
    switch (GetType()) {
        case Type::Spike:
            return out << " Spike" << Chip2ChipSpike(*this);
        case Type::Ns:
            return out << " Ns" << Chip2ChipNeuronState(*this);
        case Type::CfgData:
            return out << " CfgData" << Chip2ChipCfgData(*this);
        case Type::CfgPath:
            return out << " CfgPath" << Chip2ChipCfgPath(*this);
        case Type::McastPath:
            return out << " McastPath" << Chip2ChipMcastPath(*this);
        case Type::CfgRem:
            return out << " CfgRem" << Chip2ChipRemPath(*this);
        case Type::CfgRst:
            return out << " CfgRst" << Chip2ChipRstPath(*this);
        case Type::CfgCcf:
            break;
    }
    return out << " CfgCcf" << Chip2ChipCfgCoreConfiguredFlag(*this);
}

std::ostream& SmdPacketInfo::Print(std::ostream& out) const {
    out << " type: ";
    switch (type) {
        case Type::Normal:
            out << "Normal";
            break;
        case Type::Suspend:
            out << "Suspend";
            break;
        case Type::Resume:
            out << "Resume";
            break;
        case Type::Corrupted:
            out << "Corrupted";
            break;
        // Values outside the four named types print as Unknown, and the packet is still printed
        // afterwards.
        default:
            out << "Unknown";
            break;
    }
    // " super::" marks where the packet's own fields begin.
    out << " super::";
    return packet.Print(out);
}

}  // namespace velk
