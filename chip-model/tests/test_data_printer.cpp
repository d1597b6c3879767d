/*
 * Checks the hex and time-diagram printers. PrintHex writes fixed-size records with each record's
 * last byte first, optionally grouping several records to a line with a separator. It comes in a
 * stream form and a string-returning form, and it leaves the stream's flags and fill as it found
 * them. PrintTimeDiagram turns a run of bits into two text lines that draw high and low levels
 * plus the rising or falling edges between them.
 */
#include <sstream>

#include <gtest/gtest.h>

#include <quorl/data_printer.h>

namespace quorl {
namespace {

TEST(PrintHex, OneRecordALineLastByteFirst) {
    const uint8_t record[] = {0x01, 0xAB, 0x00};
    std::ostringstream out;
    // With size 3 and count 1, the bytes 01 AB 00 print reversed as 00AB01.
    PrintHex(out, record, 3, 1);
    EXPECT_EQ(out.str(), "00AB01\n");
}

TEST(PrintHex, PacketLogLineIsTenDigits) {
    const uint8_t packet[] = {0x13, 0xC0, 0xFF, 0x81, 0xD2};
    std::ostringstream out;
    PrintHex(out, packet, 5, 1);
    EXPECT_EQ(out.str(), "D281FFC013\n");
}

TEST(PrintHex, GroupedFormsWriteRecordsPerLineWithSeparator) {
    const uint8_t records[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    // Five two-byte records at three a line give 0201 0403 0605, then the last two on a second
    // line. A '\0' separator writes nothing between records, and each line, including a short last
    // one, ends after its final separator.
    const struct {
        uint64_t count;
        uint64_t per_line;
        char separator;
        const char* text;
    } cases[] = {
        {5, 3, ' ', "0201 0403 0605 \n0807 0A09 \n"},
        {5, 3, '\0', "020104030605\n08070A09\n"},
        {2, 1, ',', "0201,\n0403,\n"},
        {3, 3, ' ', "0201 0403 0605 \n"},
        {0, 3, ' ', ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        PrintHex(out, records, 2, c.count, c.per_line, c.separator);
        EXPECT_EQ(out.str(), c.text) << c.count << " " << c.per_line;
        EXPECT_EQ(PrintHex(records, 2, c.count, c.per_line, c.separator), c.text);
    }
}

// Nothing to print leaves nothing behind, and the stream's format is restored either way.
TEST(PrintHex, RestoresStreamFlagsAndFill) {
    const uint8_t records[] = {0xFF, 0x0E};
    const struct {
        uint64_t size;
        uint64_t count;
        const char* text;
    } cases[] = {{2, 1, "0EFF\n"}, {0, 3, ""}, {2, 0, ""}};
    for (const auto& c : cases) {
        std::ostringstream out;
        out << std::showpos << std::left;
        out.fill('*');
        const auto flags = out.flags();
        PrintHex(out, records, c.size, c.count);
        // Both calls print the same records, so the expected text appears twice; a zero size or a
        // zero count prints nothing at all.
        PrintHex(out, records, c.size, c.count, 1, '\0');
        EXPECT_EQ(out.str(), std::string(c.text) + c.text);
        EXPECT_EQ(out.flags(), flags);
        EXPECT_EQ(out.fill(), '*');
        // The showpos, left and '*' fill set earlier still apply, so 5 at width 3 becomes "+5*".
        out.width(3);
        out << 5;
        EXPECT_EQ(out.str(), std::string(c.text) + c.text + "+5*");
    }
}

TEST(PrintTimeDiagram, DrawsLevelsAndEdges) {
    // In the first case, 0x05 read from the low bit gives 1, 0, 1, each drawn two characters wide.
    // High stretches go on the upper line and low ones on the lower line, with F and R marking the
    // falling and rising changes.
    const struct {
        std::vector<uint8_t> bits;
        uint64_t count;
        uint64_t width;
        bool msb_first;
        const char* upper;
        const char* lower;
    } cases[] = {
        {{0x05}, 3, 2, false, "__    __", "  F__R  "},
        {{0x05}, 0, 2, false, "__", "  "},     // a count of 0 draws bit 0
        {{0x05}, 3, 1, true, "     ", "___"},  // 0, 0, 0 from the top: no edges
        {{0x03}, 2, 1, false, "_ _", "  "},    // no change: blank on the upper line only
        // Bits run on into the next byte: 0000000 1 1 0.
        {{0x80, 0x01}, 10, 1, false, "              _ _  ", "_______R  F_"},
    };
    for (const auto& c : cases) {
        const auto [upper, lower] =
            PrintTimeDiagram(c.bits.data(), c.count, c.width, 'R', 'F', c.msb_first);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(lower, c.lower);
    }
}

}  // namespace
}  // namespace quorl
