#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <velk/core_adr.h>
#include <velk/nnhw/core_matrix.h>
#include <velk/nnhw/port.h>

namespace velk::tovbrd {
class Description;
}

namespace velk::nnhw {

// A configured grid: its cells, the ports through which packets enter and leave it, and eight
// board-port slots (indexes into `ports`, -1 for none).
class Structure : public CoreMatrix {
public:
    static constexpr std::size_t kBoardPortSlots = 8;

    Structure() = default;
    Structure(const Structure& other) = default;
    Structure(Structure&& other) noexcept = default;
    Structure& operator=(const Structure& other) = default;
    Structure& operator=(Structure&& other) noexcept;

    // Binary image: rows, cols, the cells, the port count, the ports and the slots.
    std::size_t BinSize() const;
    // Writes BinSize() bytes; throws quorl::Error -2 for a cell whose type the image cannot hold.
    std::size_t ToBin(char* buffer) const;
    // Reads an image of exactly `length` bytes. A corrupt image throws quorl::Error -9
    // "FILE CORRUPTED" and leaves the structure unchanged. Returns the bytes read.
    std::size_t FromBin(const char* buffer, std::size_t length);

    // Equal grid sizes, ports and cell records (`type` and `bits`; slots and full
    // configurations are not compared).
    friend bool operator==(const Structure& a, const Structure& b);

    uint32_t CalcDistanceToPort(CoreAdr adr, const Port& port) const;
    std::size_t FindNearestPortIdx(CoreAdr adr) const;
    // The slot number (not the port index) of the nearest board port; 8 when no slot is set.
    std::size_t FindNearestTovbrdPortIdx(CoreAdr adr) const;

    // Builds the grid of a board description, writing its progress lines to standard output.
    void Init(const tovbrd::Description& description);

    std::vector<Port> ports;
    std::array<int64_t, kBoardPortSlots> board_port_slots{-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace velk::nnhw
