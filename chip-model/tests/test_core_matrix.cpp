/*
 * Checks core records and the CoreMatrix grid, which owns one heap record per cell. A plain Core
 * holds a type and a bit word, while a Zorby cell holds a ZorbyCore that adds header and
 * configuration. InitCore allocates the record that matches the requested type, and AsZorby
 * returns the full record only while the cell's type still matches what was allocated. Copies,
 * self-assignment and moves are checked for keeping cells separate or handing them over, and text
 * tests show how dummy and full cores are streamed.
 */
#include <cstring>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include <quorl/error.h>
#include <velk/nnhw/core_matrix.h>

namespace velk::nnhw {
namespace {

// Sizes cores to rows * cols in row-major order, then initialises each cell as a Dummy.
CoreMatrix Grid(int32_t rows, int32_t cols) {
    CoreMatrix matrix;
    matrix.rows = rows;
    matrix.cols = cols;
    matrix.cores.resize(static_cast<std::size_t>(rows) * cols);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) matrix.InitCore(row_t(r), col_t(c), Core::Type::Dummy);
    }
    return matrix;
}

TEST(CoreRecord, DefaultIsADummyWithLinkTypesOne) {
    const Core core;
    uint64_t word;
    // Reads the first eight bytes of the record so the default type and bits are checked together.
    std::memcpy(&word, &core, sizeof(word));
    EXPECT_EQ(word, 0x0008888000000000ull);
    for (uint32_t side = 0; side < 4; ++side) {
        EXPECT_EQ(core.LinkType(static_cast<PortSide>(side)), 1u);
    }
    // FillDefault resets both an out-of-range type and arbitrary bits back to the default record.
    Core changed{static_cast<Core::Type>(9), 0x12345678};
    changed.FillDefault();
    EXPECT_EQ(changed, core);
}

TEST(CoreRecord, LinkTypesAndOpenSidesHaveTheirBits) {
    Core core;
    core.SetLinkType(PortSide::West, Core::kLinkTypeChipBoundary);
    EXPECT_EQ(core.bits, 0x00090880u);
    // SideOpenBit returns a single bit to OR into bits; for East it adds 0x40 here.
    core.bits |= Core::SideOpenBit(PortSide::East);
    EXPECT_EQ(core.bits, 0x000908C0u);
}

TEST(CoreRecord, VelkConversionTakesTypeAndThreeFlags) {
    Core core;
    // The upper bits are kept: starting from 0xFFFFFFF8, the word 0x000D changes only the low
    // three bits, giving 0xFFFFFFFD, and toVelk rebuilds 0x000D.
    core.bits = 0xFFFFFFF8;
    core.fromVelk(VelkCore::FromWord(0x000D));  // type 1, active, used
    EXPECT_EQ(core.type, Core::Type::Zorby);
    EXPECT_EQ(core.bits, 0xFFFFFFFDu);
    EXPECT_EQ(core.toVelk().Word(), 0x000Du);
}

TEST(CoreMatrixCells, InitCoreMakesTheRecordOfItsType) {
    CoreMatrix matrix = Grid(1, 3);
    Core* full = matrix.InitCore(row_t(0), col_t(0), Core::Type::Zorby);
    EXPECT_EQ(full->type, Core::Type::Zorby);
    EXPECT_EQ(full->bits, Core::kDefaultBits);
    EXPECT_EQ(CoreMatrix::AsZorby(matrix.cores[0]), full);

    // An unknown type value of 5 falls back to a Dummy record.
    EXPECT_EQ(matrix.InitCore(row_t(0), col_t(1), static_cast<Core::Type>(5))->type,
              Core::Type::Dummy);

    const Core odd{static_cast<Core::Type>(5), 0xABCD};
    // Copying in a Core of unknown type keeps its bits but records the type as Dummy.
    const Core* copied = matrix.InitCore(row_t(0), col_t(2), odd);
    EXPECT_EQ(copied->type, Core::Type::Dummy);
    EXPECT_EQ(copied->bits, 0xABCDu);

    // Re-initialising cell 2 from a VelkCore replaces the dummy with a full Zorby record, with the
    // low three flag bits taken from the word 0x000F.
    const Core* from_velk = matrix.InitCore(row_t(0), col_t(2), VelkCore::FromWord(0x000F));
    EXPECT_EQ(from_velk->type, Core::Type::Zorby);
    EXPECT_EQ(from_velk->bits, Core::kDefaultBits | 0x7u);
    EXPECT_NE(CoreMatrix::AsZorby(matrix.cores[2]), nullptr);
}

// A cell whose type field no longer matches what was allocated is never treated as a full
// core, so copies and images cannot read past the record.
TEST(CoreMatrixCells, TypeChangedAfterAllocationIsNotAFullCore) {
    CoreMatrix matrix = Grid(1, 2);
    matrix.cores[0]->type = Core::Type::Zorby;
    EXPECT_EQ(CoreMatrix::AsZorby(matrix.cores[0]), nullptr);
    matrix.InitCore(row_t(0), col_t(1), Core::Type::Zorby)->type = Core::Type::Dummy;
    EXPECT_EQ(CoreMatrix::AsZorby(matrix.cores[1]), nullptr);

    // The copy keeps the mismatched type field, and AsZorby still refuses the cell.
    const CoreMatrix copy = matrix;
    EXPECT_EQ(copy.cores[0]->type, Core::Type::Zorby);
    EXPECT_EQ(CoreMatrix::AsZorby(copy.cores[0]), nullptr);
}

TEST(CoreMatrixCells, CopyIsDeepAndSelfCopyKeepsCells) {
    CoreMatrix matrix = Grid(2, 2);
    auto* full = static_cast<ZorbyCore*>(matrix.InitCore(row_t(1), col_t(0), Core::Type::Zorby));
    full->ncfg[3].set_ath(77);
    full->bits = 0x1234;

    CoreMatrix copy;
    // Cell (1,0) is index 2 in row-major order, and the copy gets its own record with the
    // configuration and bits carried over.
    copy = matrix;
    ASSERT_EQ(copy.rows, 2);
    ASSERT_EQ(copy.cols, 2);
    const ZorbyCore* copied = CoreMatrix::AsZorby(copy.cores[2]);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, full);
    EXPECT_EQ(copied->ncfg[3].ath(), 77u);
    EXPECT_EQ(copied->bits, 0x1234u);

    const CoreMatrix& same = matrix;
    // Self-assignment must leave the original record in place at the same address.
    matrix = same;
    EXPECT_EQ(CoreMatrix::AsZorby(matrix.cores[2]), full);
}

TEST(CoreMatrixCells, MoveTakesTheCells) {
    CoreMatrix matrix = Grid(1, 1);
    const Core* cell = matrix.cores[0].get();
    CoreMatrix moved;
    // Move-assignment hands over the owning pointers and leaves the source with no cells.
    moved = std::move(matrix);
    EXPECT_EQ(moved.cores[0].get(), cell);
    EXPECT_TRUE(matrix.cores.empty());
}

TEST(CoreText, DummyAndFullCores) {
    std::ostringstream out;
    // A core prints as its type name followed by its bits in eight lowercase hex digits, and type
    // 4 prints as unknown. Writing 1 at width 3 afterwards shows that the stream's fill and format
    // are left as before.
    out << Core() << '|' << Core{static_cast<Core::Type>(4), 0xAB};
    out.width(3);
    out << 1;
    EXPECT_EQ(out.str(), " type=dummy00088880| type=unknown000000ab  1");

    auto full = std::make_unique<ZorbyCore>();
    full->hdr = ConfCoreCmdHdrPacket::FromWord(0x03);
    std::ostringstream text;
    text << *full;
    const std::string s = text.str();
    // A full core adds its header, its core configuration and its neuron configurations, with
    // entries 16 and 496 listed under three-wide indexes, and it closes with a brace.
    EXPECT_EQ(s.rfind(" type=zorby00088880 hdr={ type=3 attempt_timeout=0", 0), 0u);
    EXPECT_NE(s.find("east_enable=0} ccfg={\naxon_resend=\n  0:  dx=0"), std::string::npos);
    EXPECT_NE(s.find("\n} ncfg={\n  0:  ps_cop=0,0,0,0"), std::string::npos);
    EXPECT_NE(s.find("\n 16:  ps_cop="), std::string::npos);
    EXPECT_NE(s.find("\n496:  ps_cop="), std::string::npos);
    EXPECT_EQ(s.back(), '}');
}

}  // namespace
}  // namespace velk::nnhw
