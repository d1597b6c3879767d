/*
 * Builds a Structure from a tovbrd description by stacking modules vertically. Init picks the
 * module that starts the stack, then takes each following module until one that ends the stack,
 * flattens each with FlatVelk, and places them one below another, left-aligned, in a grid as wide
 * as the widest. It then creates the top module's board ports and copies the cores. Finally it
 * opens links on the top row under present board ports, between facing ports of stacked modules,
 * and between neighbouring cores inside each module. Every link needs both cores alive and used.
 */
#include <iostream>
#include <string>

#include <quorl/error.h>
#include <velk/nnhw/structure.h>
#include <velk/tovbrd/description.h>

namespace velk::nnhw {
namespace {

// This is the VelkPort type value that marks a board port in a module's port list.
constexpr uint8_t kBoardPort = 1;
constexpr std::size_t kBoardPortsPerSide = 8;
// Example: j 0 faces port 17 and j 7 faces port 10.
constexpr std::size_t kLowerPortBase = 17;  // port 17 - j faces port j of the next module

bool EndsTheStack(Velk::Type type) {
    return type == Velk::Type::None || type == Velk::Type::Board311 || type == Velk::Type::Board314;
}

bool IsBoardPort(const Velk& module, std::size_t k) {
    return k < module.ports.size() && module.ports[k].type == kBoardPort;
}

bool Usable(const Core& core) {
    return (core.bits & Core::kAliveBit) != 0 && (core.bits & Core::kUsedBit) != 0;
}

// The description index is kept for error messages and for looking up the module's ports.
struct PlacedModule {
    std::size_t index;  // in the description's module list
    FlatVelk flat;
};

}  // namespace

void Structure::Init(const tovbrd::Description& description) {
    const std::vector<Velk>& modules = description.modules;
    std::cout << "InitNnhwStructure 3" << std::endl;
    // Board312 and Board313 entries are skipped. The first other entry starts the stack unless it
    // ends the stack. Example: [312, 314, X] yields no stack, because 314 stops the search.
    std::size_t first = modules.size();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const Velk::Type type = modules[i].type;
        if (type == Velk::Type::Board312 || type == Velk::Type::Board313) continue;
        if (!EndsTheStack(type)) first = i;
        break;
    }
    std::cout << "InitNnhwStructure 4" << std::endl;
    // With no stack, the structure is emptied and every slot set to -1.
    if (first == modules.size()) {
        cores.clear();
        rows = 0;
        cols = 0;
        ports.clear();
        board_port_slots.fill(-1);
        std::cout << "InitNnhwStructure 5" << std::endl;
        return;
    }

    std::vector<PlacedModule> placed;
    placed.push_back({first, {}});
    // Assigning a Velk to a FlatVelk flattens its chips into one core grid.
    placed.back().flat = modules[first];
    placed.back().flat.row_offset = 0;
    std::cout << "InitNnhwStructure 6" << std::endl;
    // Each module starts right below the previous one. Example: modules 6 and 4 rows tall get row
    // offsets 0 and 6.
    for (std::size_t i = first + 1; i < modules.size() && !EndsTheStack(modules[i].type); ++i) {
        const FlatVelk& previous = placed.back().flat;
        const int32_t row_offset = previous.row_offset + previous.rows;
        placed.push_back({i, {}});
        placed.back().flat = modules[i];
        placed.back().flat.row_offset = row_offset;
        placed.back().flat.col_offset = 0;
    }
    std::cout << "InitNnhwStructure 7" << std::endl;

    // The grid is as tall as all modules together and as wide as the widest. Narrower modules are
    // padded on the right with dummy cores.
    int32_t grid_rows = 0;
    int32_t grid_cols = 0;
    for (const PlacedModule& module : placed) {
        grid_rows += module.flat.rows;
        grid_cols = std::max(grid_cols, module.flat.cols);
    }
    cores.clear();
    rows = grid_rows;
    cols = grid_cols;
    cores.resize(static_cast<std::size_t>(rows) * cols);

    // Board ports: one entry per board port 0-7 of the first module; the present ones are
    // filled in order and get a slot each.
    const Velk& top = modules[first];
    const uint32_t presence = description.fpga_profile.presence_port_mask();
    // Board port k counts as present only when bit k of the FPGA presence mask is also set.
    const auto present = [&](std::size_t k) { return IsBoardPort(top, k) && (presence >> k) & 1u; };
    // ports is sized by the number of board ports among 0-7, but only the present ones are filled,
    // in order, each on the North side at row 0. Example: board ports 0, 1 and 2 with mask 0b101
    // give 3 entries; entries 0 and 1 come from ports 0 and 2, and the slots are {0,1,-1,...}.
    // Entries past the present ones are not filled here and get no slot.
    std::size_t board_ports = 0;
    for (std::size_t k = 0; k < kBoardPortsPerSide; ++k) board_ports += IsBoardPort(top, k);
    ports.resize(board_ports);
    board_port_slots.fill(-1);
    std::size_t entry = 0;
    for (std::size_t k = 0; k < kBoardPortsPerSide; ++k) {
        if (!present(k)) continue;
        Port& port = ports[entry];
        port.first = top.ports[k].first;
        port.last = top.ports[k].last;
        port.tangent = 0;
        port.side = PortSide::North;
        board_port_slots[entry] = static_cast<int64_t>(entry);
        ++entry;
    }
    std::cout << "InitNnhwStructure 8" << std::endl;

    for (const PlacedModule& module : placed) {
        const FlatVelk& flat = module.flat;
        for (int32_t i = 0; i < flat.rows; ++i) {
            const row_t row(flat.row_offset + i);
            // Cells past a module's own width become dummies.
            for (int32_t j = 0; j < cols; ++j) {
                if (j < flat.cols) {
                    InitCore(row, col_t(j),
                             flat.cores[static_cast<std::size_t>(i) * flat.cols + j]);
                } else {
                    InitCore(row, col_t(j), Core::Type::Dummy);
                }
            }
        }
    }

    // Returns nullptr outside the grid, so links that would leave it are skipped.
    const auto cell = [&](int32_t r, int32_t c) -> Core* {
        if (r < 0 || r >= rows || c < 0 || c >= cols) return nullptr;
        return cores[static_cast<std::size_t>(r) * cols + c].get();
    };
    // The two sides are opened together or not at all, so a link is never open on just one end.
    const auto open_pair = [&](Core* from, PortSide from_side, Core* to, PortSide to_side) {
        if (from == nullptr || to == nullptr || !Usable(*from) || !Usable(*to)) return;
        from->bits |= Core::SideOpenBit(from_side);
        to->bits |= Core::SideOpenBit(to_side);
    };

    // Only row-0 cores under a present board port get a North opening.
    for (std::size_t k = 0; k < kBoardPortsPerSide; ++k) {
        if (!present(k)) continue;
        for (int32_t c = top.ports[k].first; c <= top.ports[k].last; ++c) {
            Core* core = cell(0, c);
            if (core != nullptr && Usable(*core)) core->bits |= Core::SideOpenBit(PortSide::North);
        }
    }

    // The upper module's port 17 - j on its bottom row meets the lower module's port j on its top
    // row. Unequal widths throw -38. Example: upper port 20..27 and lower port 4..11 pair lower
    // column 6 with upper column 22.
    for (std::size_t m = 1; m < placed.size(); ++m) {
        const PlacedModule& upper = placed[m - 1];
        const PlacedModule& lower = placed[m];
        const Velk& above = modules[upper.index];
        const Velk& below = modules[lower.index];
        const int32_t upper_row = upper.flat.row_offset + upper.flat.rows - 1;
        const int32_t lower_row = lower.flat.row_offset;
        for (std::size_t j = 0; j < kBoardPortsPerSide; ++j) {
            const std::size_t facing = kLowerPortBase - j;
            if (!IsBoardPort(above, facing) || !IsBoardPort(below, j)) continue;
            const VelkPort& up = above.ports[facing];
            const VelkPort& down = below.ports[j];
            const int32_t up_width = up.last - up.first + 1;
            const int32_t down_width = down.last - down.first + 1;
            if (up_width != down_width) {
                const std::string message =
                    "Tovbrd module #" + std::to_string(upper.index) + " port #" +
                    std::to_string(facing) + " width " + std::to_string(up_width) +
                    " but Tovbrd module #" + std::to_string(lower.index) + " port #" +
                    std::to_string(j) + " width " + std::to_string(down_width);
                throw quorl::ExcError(-38, message.c_str(), __FILE__, __LINE__);
            }
            for (int32_t k = down.first; k <= down.last; ++k) {
                open_pair(cell(upper_row, up.first + k - down.first), PortSide::South,
                          cell(lower_row, k), PortSide::North);
            }
        }
    }

    // Links stay within each module's own rows and columns, so stacked modules connect only
    // through facing ports. A core's West side faces the next column's East side.
    for (const PlacedModule& module : placed) {
        const FlatVelk& flat = module.flat;
        for (int32_t i = 0; i < flat.rows; ++i) {
            const int32_t r = flat.row_offset + i;
            for (int32_t j = 0; j < flat.cols; ++j) {
                if (i + 1 < flat.rows) {
                    open_pair(cell(r, j), PortSide::South, cell(r + 1, j), PortSide::North);
                }
                if (j + 1 < flat.cols) {
                    open_pair(cell(r, j), PortSide::West, cell(r, j + 1), PortSide::East);
                }
            }
        }
    }
}

}  // namespace velk::nnhw
