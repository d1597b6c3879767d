/*
 * Writes a core's command header, its core configuration and a neuron configuration as readable
 * name=value text, each pair led by a space. The two arrays of a core configuration go through
 * WriteListing and the synapse types through their own loop. Both start an indexed line at each
 * block of entries, so an entry's index can be read from the start of its line.
 */
#include <iomanip>

#include <velk/core_configuration.h>

namespace velk {
namespace {

// Starts a new line of a long listing with its first index, right-aligned in three characters
// and padded with the stream's current fill character.
void StartIndexedLine(std::ostream& out, std::size_t index) {
    out << std::endl << std::setw(3) << index << ": ";
}

template <typename Entry, std::size_t N>
void WriteListing(std::ostream& out, const std::array<Entry, N>& entries) {
    for (std::size_t i = 0; i < N; ++i) {
        // Entry 0 also starts a line, so each listing opens on a fresh line after its heading;
        // entries 16 to 31 follow " 16: ".
        if (i % 16 == 0) StartIndexedLine(out, i);
        out << entries[i];
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ConfCoreCmdHdrPacket& hdr) {
    return out << " type=" << hdr.type() << " attempt_timeout=" << hdr.attempt_timeout()
               << " core_on=" << hdr.core_on() << " north_enable=" << hdr.north_enable()
               << " south_enable=" << hdr.south_enable() << " west_enable=" << hdr.west_enable()
               << " east_enable=" << hdr.east_enable();
}

std::ostream& operator<<(std::ostream& out, const CoreConfiguration& cfg) {
    out << "\naxon_resend=";
    WriteListing(out, cfg.axon_resend);
    out << "\ntargets=";
    WriteListing(out, cfg.targets);
    return out << std::endl;
}

std::ostream& operator<<(std::ostream& out, const NeuronConfiguration& cfg) {
    out << " ps_cop=" << cfg.ps_cop(0) << ',' << cfg.ps_cop(1) << ',' << cfg.ps_cop(2) << ','
        << cfg.ps_cop(3);
    out << " ns_cop=" << cfg.ns_cop(0) << ',' << cfg.ns_cop(1) << ',' << cfg.ns_cop(2) << ','
        << cfg.ns_cop(3);
    out << " arg=" << cfg.arg(0) << ',' << cfg.arg(1) << ',' << cfg.arg(2) << ',' << cfg.arg(3);
    out << " leak=" << cfg.leak() << " ath=" << cfg.ath() << " bth=" << cfg.bth()
        << " reset_value=" << cfg.reset_value();
    out << " synapse_type=";
    for (std::size_t i = 0; i < kCoreAxons; ++i) {
        // Synapse types go 32 to a line, each followed by a space.
        if (i % 32 == 0) StartIndexedLine(out, i);
        out << cfg.synapse_type(i) << ' ';
    }
    return out;
}

}  // namespace velk
