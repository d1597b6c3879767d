/*
 * Prints arrays of fixed-size byte records as hexadecimal text, and a bit string as a two-row
 * timing diagram. Both hex printers hold a HexFormat guard for the whole loop, so the caller's
 * flags and fill come back even when a write throws, and each record goes through WriteRecord. The
 * string overload runs the stream overload on a string stream and returns what it wrote.
 */
#include <ios>
#include <sstream>

#include <quorl/data_printer.h>

namespace quorl {
namespace {

// Sets the stream to two-digit uppercase hexadecimal bytes and restores it on leaving.
class HexFormat {
public:
    explicit HexFormat(std::ostream& out) : out_(out), flags_(out.flags()), fill_(out.fill()) {
        out_.flags(std::ios::hex | std::ios::uppercase | std::ios::right);
        out_.fill('0');
    }
    ~HexFormat() {
        out_.flags(flags_);
        out_.fill(fill_);
    }
    HexFormat(const HexFormat&) = delete;
    HexFormat& operator=(const HexFormat&) = delete;

private:
    std::ostream& out_;
    std::ios::fmtflags flags_;
    char fill_;
};

// One record, last byte first, so a little-endian record reads as one number.
void WriteRecord(std::ostream& out, const uint8_t* record, uint64_t size) {
    for (uint64_t i = size; i > 0; --i) {
        // Width lasts for one insertion only, so it is set again for every byte; with fill '0' a
        // record {0x34, 0x12} prints as 1234.
        out.width(2);
        // Widened to unsigned so the byte prints as a number, not as a character.
        out << static_cast<unsigned>(record[i - 1]);
    }
}

}  // namespace

void PrintHex(std::ostream& out, const uint8_t* records, uint64_t size, uint64_t count) {
    // With size 0 nothing is printed, not even empty lines.
    if (size == 0) return;
    const HexFormat format(out);
    for (uint64_t r = 0; r < count; ++r) {
        WriteRecord(out, records + r * size, size);
        out << std::endl;
    }
}

void PrintHex(std::ostream& out, const uint8_t* records, uint64_t size, uint64_t count,
              uint64_t per_line, char separator) {
    if (size == 0) return;
    const HexFormat format(out);
    for (uint64_t r = 0; r < count; ++r) {
        WriteRecord(out, records + r * size, size);
        if (separator != '\0') out << separator;
        // A per_line of 0 breaks only after the last record; count 5 with per_line 2 breaks after
        // records 2, 4 and 5.
        const bool line_full = per_line != 0 && (r + 1) % per_line == 0;
        if (line_full || r + 1 == count) out << std::endl;
    }
}

std::string PrintHex(const uint8_t* records, uint64_t size, uint64_t count, uint64_t per_line,
                     char separator) {
    std::ostringstream out;
    PrintHex(out, records, size, count, per_line, separator);
    return out.str();
}

std::pair<std::string, std::string> PrintTimeDiagram(const uint8_t* bits, uint64_t bit_count,
                                                     uint64_t width, char rise, char fall,
                                                     bool msb_first) {
    const auto bit_at = [&](uint64_t i) {
        // With msb_first, bit 0 is the top bit of the first byte; otherwise it is that byte's
        // lowest bit.
        const unsigned position = msb_first ? 7 - i % 8 : i % 8;
        return ((bits[i / 8] >> position) & 1u) != 0;
    };
    std::string upper;
    std::string lower;
    bool level = bit_at(0);
    for (uint64_t i = 0;;) {
        upper.append(width, level ? '_' : ' ');
        lower.append(width, level ? ' ' : '_');
        if (++i >= bit_count) break;
        const bool bit = bit_at(i);
        upper += ' ';
        if (bit != level) lower += bit ? rise : fall;
        level = bit;
    }
    return {upper, lower};
}

}  // namespace quorl
