/*
 * Holds a grid of cores as owning pointers stored row by row. Each cell is either a short record
 * or a full Zorby record, and the deleter flag records which kind was allocated. Copying
 * duplicates each cell by the kind it really is, and moving hands the cells over. A binary image
 * holds rows, cols and then each cell's raw bytes in storage order; ToBin writes it, BinSize gives
 * its length and FromBin reads it back. Only Dummy and Zorby cells can go into an image.
 */
#include <cstring>
#include <string>
#include <utility>

#include <quorl/error.h>
#include <velk/nnhw/core_matrix.h>
#include "image_reader.h"

namespace velk::nnhw {
namespace {

// The deleter flag set here is what AsZorby checks before treating a cell as a full record, so a
// cell must come from here or CopyCore to be read back as full.
CorePtr MakeCore(Core::Type type) {
    if (type == Core::Type::Zorby) {
        return CorePtr(new ZorbyCore(), CoreDeleter{true});
    }
    return CorePtr(new Core(), CoreDeleter{false});
}

// A copy of a cell: a full record is copied whole, anything else as its short record.
CorePtr CopyCore(const CorePtr& cell) {
    if (const ZorbyCore* full = CoreMatrix::AsZorby(cell)) {
        return CorePtr(new ZorbyCore(*full), CoreDeleter{true});
    }
    CorePtr copy(new Core(), CoreDeleter{false});
    *copy = *cell;
    return copy;
}

constexpr std::size_t kDummyImageSize = sizeof(Core);
constexpr std::size_t kFullImageSize = sizeof(ZorbyCore);

}  // namespace

// Copy and move construction reuse the assignment operators below.
CoreMatrix::CoreMatrix(const CoreMatrix& other) {
    *this = other;
}

CoreMatrix::CoreMatrix(CoreMatrix&& other) noexcept {
    *this = std::move(other);
}

// The copy is built in full before anything is replaced, so an exception while copying leaves this
// matrix as it was.
CoreMatrix& CoreMatrix::operator=(const CoreMatrix& other) {
    if (this == &other) return *this;
    std::vector<CorePtr> copy;
    copy.reserve(other.cores.size());
    for (const CorePtr& cell : other.cores) copy.push_back(CopyCore(cell));
    cores = std::move(copy);
    rows = other.rows;
    cols = other.cols;
    return *this;
}

CoreMatrix& CoreMatrix::operator=(CoreMatrix&& other) noexcept {
    if (this == &other) return *this;
    cores = std::move(other.cores);
    // Clearing leaves the source with an empty cell list rather than an unspecified one.
    other.cores.clear();
    rows = other.rows;
    cols = other.cols;
    return *this;
}

// Replaces the cell at row, col with a fresh core and returns a pointer the matrix still owns,
// valid until that cell is replaced or the matrix is reassigned. Row and col must lie inside the
// grid, and cores must already hold rows * cols entries.
Core* CoreMatrix::InitCore(row_t row, col_t col, Core::Type type) {
    CorePtr& cell = cores[static_cast<std::size_t>(row) * cols + col];
    cell = MakeCore(type);
    return cell.get();
}

// Only the bits are taken from the given core; its other fields are not copied.
Core* CoreMatrix::InitCore(row_t row, col_t col, const Core& core) {
    Core* cell = InitCore(row, col, core.type);
    cell->bits = core.bits;
    return cell;
}

Core* CoreMatrix::InitCore(row_t row, col_t col, const VelkCore& core) {
    Core* cell = InitCore(row, col, static_cast<Core::Type>(core.type()));
    // Only the bits under kFlagBits come from the word; the other bits keep the new core's values.
    cell->bits = (cell->bits & ~Core::kFlagBits) | (core.Word() & Core::kFlagBits);
    return cell;
}

// Returns the full record only when the cell exists, was allocated full and still has the Zorby
// type; a short record typed Zorby yields null.
ZorbyCore* CoreMatrix::AsZorby(const CorePtr& cell) {
    if (!cell || !cell.get_deleter().full_core || cell->type != Core::Type::Zorby) {
        return nullptr;
    }
    return static_cast<ZorbyCore*>(cell.get());
}

// Cell types other than Dummy and Zorby add nothing here; ToBin refuses them.
std::size_t CoreMatrix::BinSize() const {
    std::size_t size = sizeof(rows) + sizeof(cols);
    for (const CorePtr& cell : cores) {
        if (cell->type == Core::Type::Dummy) size += kDummyImageSize;
        if (cell->type == Core::Type::Zorby) size += kFullImageSize;
    }
    return size;
}

std::size_t CoreMatrix::ToBin(char* buffer) const {
    // Check first so that a refused image leaves no partly written buffer behind.
    for (const CorePtr& cell : cores) {
        const bool dummy = cell->type == Core::Type::Dummy;
        if (!dummy && AsZorby(cell) == nullptr) {
            const std::string message = "core type " +
                                        std::to_string(static_cast<uint32_t>(cell->type)) +
                                        " cannot be stored in a grid image (only 0 and 1)";
            throw quorl::Error(-2, __FILE__, __LINE__, message.c_str());
        }
    }
    // Records are copied as they lie in memory, so an image follows the layout and byte order of
    // the program that wrote it. The buffer must hold BinSize() bytes.
    char* out = buffer;
    std::memcpy(out, &rows, sizeof(rows));
    out += sizeof(rows);
    std::memcpy(out, &cols, sizeof(cols));
    out += sizeof(cols);
    for (const CorePtr& cell : cores) {
        if (cell->type == Core::Type::Dummy) {
            std::memcpy(out, cell.get(), kDummyImageSize);
            out += kDummyImageSize;
        } else {
            std::memcpy(out, AsZorby(cell), kFullImageSize);
            out += kFullImageSize;
        }
    }
    return static_cast<std::size_t>(out - buffer);
}

// Returns the number of bytes consumed, which can be less than length when the buffer holds more
// than one image.
std::size_t CoreMatrix::FromBin(const char* buffer, std::size_t length) {
    ImageReader reader(buffer, length);
    const auto new_rows = reader.Read<int32_t>();
    const auto new_cols = reader.Read<int32_t>();
    if (new_rows < 0 || new_cols < 0) ImageReader::Corrupted();
    const uint64_t cell_count = static_cast<uint64_t>(new_rows) * static_cast<uint64_t>(new_cols);
    // Every cell takes at least 8 bytes, which bounds the grid before anything is allocated.
    if (cell_count > reader.Remaining() / kDummyImageSize) ImageReader::Corrupted();

    std::vector<CorePtr> cells;
    cells.reserve(cell_count);
    for (uint64_t i = 0; i < cell_count; ++i) {
        // The type is peeked at the reader's position without reading it out, and is then read
        // again as the start of the record, so each record is taken whole.
        reader.Require(sizeof(Core::Type));
        Core::Type type;
        std::memcpy(&type, buffer + reader.Position(), sizeof(type));
        // A cell of unknown type is refused before anything is allocated for it.
        if (type != Core::Type::Dummy && type != Core::Type::Zorby) ImageReader::Corrupted();
        const std::size_t size = type == Core::Type::Zorby ? kFullImageSize : kDummyImageSize;
        reader.Require(size);
        CorePtr cell = MakeCore(type);
        if (ZorbyCore* full = AsZorby(cell)) {
            reader.ReadInto(full, size);
        } else {
            reader.ReadInto(cell.get(), size);
        }
        cells.push_back(std::move(cell));
    }
    // The grid changes only here, after the last cell was read.
    cores = std::move(cells);
    rows = new_rows;
    cols = new_cols;
    return reader.Position();
}

}  // namespace velk::nnhw
