/*
 * Writes cores as text: a short record gives its type name and its bits as eight zero-padded hex
 * digits, and a full Zorby record adds its header, its core configuration and its neuron
 * configuration entries.
 */
#include <iomanip>

#include <velk/nnhw/core.h>

namespace velk::nnhw {

// Leaves the stream in decimal with a blank fill character.
std::ostream& operator<<(std::ostream& out, const Core& core) {
    out << " type=";
    switch (core.type) {
        case Core::Type::Dummy:
            out << "dummy";
            break;
        case Core::Type::Zorby:
            out << "zorby";
            break;
        default:
            out << "unknown";
            break;
    }
    return out << std::hex << std::setfill('0') << std::setw(8) << core.bits << std::dec
               << std::setfill(' ');
}

std::ostream& operator<<(std::ostream& out, const ZorbyCore& core) {
    out << static_cast<const Core&>(core) << " hdr={" << core.hdr << "} ccfg={" << core.ccfg
        << "} ncfg={";
    for (std::size_t n = 0; n < core.ncfg.size(); ++n) {
        // Every sixteenth entry starts a new line led by its index padded to three characters, so
        // entry 32 opens a line with " 32: ".
        if (n % 16 == 0) out << std::endl << std::setw(3) << n << ": ";
        out << core.ncfg[n];
    }
    return out << "}";
}

}  // namespace velk::nnhw
