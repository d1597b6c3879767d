/*
 * Converts modules, chips, cores and ports to and from Boost property trees. Writing nests ports
 * under "ports" keyed by index, and chips under "chips" keyed "(row,col)", each chip holding its
 * cores keyed "[row,col]". Reading walks the same layout and gathers the errors of every element
 * into one std::runtime_error, so one pass reports them all. Sizes read from a tree are checked
 * against the entries present and against the module core limits before any vector is resized.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include <velk/nnhw/velk.h>
#include "ptree_reading.h"

namespace velk::nnhw {

using boost::property_tree::ptree;
using ptree_reading::AddChild;
using ptree_reading::Child;
using ptree_reading::FloatText;
using ptree_reading::KeyReader;
using ptree_reading::Put;

namespace {

// Example: chip row 1, column 2 gives the key "(1,2)".
std::string ChipName(int32_t row, int32_t col) {
    return "(" + std::to_string(row) + "," + std::to_string(col) + ")";
}

// Example: core row 0, column 3 gives the key "[0,3]".
std::string CoreName(int32_t row, int32_t col) {
    return "[" + std::to_string(row) + "," + std::to_string(col) + "]";
}

// A grid size read from a file must be non-negative and no larger than the entries that the
// node holds, so that a bad size can neither allocate without bound nor loop without end.
bool SizeFits(int64_t rows, int64_t cols, std::size_t entries) {
    // Division avoids overflowing rows * cols. Example: with 10 entries and 3 rows, at most 3
    // columns fit. With 0 rows, any non-negative column count passes.
    return rows >= 0 && cols >= 0 && (rows == 0 || cols <= static_cast<int64_t>(entries) / rows);
}

std::string SizeError(const char* what, int64_t rows, int64_t cols, std::size_t entries) {
    return std::string(what) + " size " + std::to_string(rows) + " x " + std::to_string(cols) +
           " does not fit the " + std::to_string(entries) + " entries of the file";
}

// A chip of no cores in one direction needs no entries, so the entries alone do not bound the
// module's grid: the limit does.
bool WithinModuleLimit(int64_t rows, int64_t cols) {
    return rows <= kMaxModuleCoreRows && cols <= kMaxModuleCoreCols;
}

// unit names what the counted rows and columns are made of, chips or cores.
std::string LimitError(const char* what, int64_t rows, int64_t cols, const char* unit) {
    return std::string(what) + " of " + std::to_string(rows) + " x " + std::to_string(cols) +
           " " + unit + " is over the limit of " + std::to_string(kMaxModuleCoreRows) + " x " +
           std::to_string(kMaxModuleCoreCols);
}

}  // namespace

ptree& operator<<(ptree& node, const VelkCore& core) {
    Put(node, "is_active", core.is_active());
    Put(node, "is_alive", core.is_alive());
    Put(node, "is_used", core.is_used());
    Put(node, "type", core.type());
    return node;
}

ptree& operator<<(ptree& node, const VelkPort& port) {
    Put(node, "type", port.type);
    Put(node, "terminator_value", port.terminator_value);
    Put(node, "first", port.first);
    Put(node, "last", port.last);
    return node;
}

// Cores past the end of the cores vector are not written, so reading the tree back reports them as
// missing.
ptree& operator<<(ptree& node, const VelkChip& chip) {
    Put(node, "rows", std::to_string(chip.rows));
    Put(node, "cols", std::to_string(chip.cols));
    for (int32_t r = 0; r < chip.rows; ++r) {
        for (int32_t c = 0; c < chip.cols; ++c) {
            const std::size_t index = static_cast<std::size_t>(r) * chip.cols + c;
            if (index >= chip.cores.size()) continue;
            ptree core;
            core << chip.cores[index];
            AddChild(node, CoreName(r, c), core);
        }
    }
    return node;
}

// Floats are written as text with 9 significant digits, and the grid size is written as signed
// text.
ptree& operator<<(ptree& node, const Velk& module) {
    ptree ports;
    for (std::size_t k = 0; k < module.ports.size(); ++k) {
        ptree port;
        port << module.ports[k];
        AddChild(ports, std::to_string(k), port);
    }
    AddChild(node, "ports", ports);
    ptree chips;
    for (int32_t r = 0; r < module.rows; ++r) {
        for (int32_t c = 0; c < module.cols; ++c) {
            const std::size_t index = static_cast<std::size_t>(r) * module.cols + c;
            if (index >= module.chips.size()) continue;
            ptree chip;
            chip << module.chips[index];
            AddChild(chips, ChipName(r, c), chip);
        }
    }
    AddChild(node, "chips", chips);
    Put(node, "type", static_cast<uint32_t>(module.type));
    Put(node, "vcci", FloatText(module.vcci));
    Put(node, "vcco", FloatText(module.vcco));
    Put(node, "vccaux", FloatText(module.vccaux));
    // msg is written up to its first NUL, or whole if it has none.
    Put(node, "msg", std::string(module.msg.data(), strnlen(module.msg.data(), module.msg.size())));
    Put(node, "rows", std::to_string(module.rows));
    Put(node, "cols", std::to_string(module.cols));
    return node;
}

// A missing key leaves its field unchanged, but Finish throws once all four keys have been tried.
// Only the low bit of each flag is kept.
const ptree& operator>>(const ptree& node, VelkCore& core) {
    KeyReader reader(node);
    if (auto v = reader.GetInteger("is_active")) core.set_is_active(*v & 1u);
    if (auto v = reader.GetInteger("is_alive")) core.set_is_alive(*v & 1u);
    if (auto v = reader.GetInteger("is_used")) core.set_is_used(*v & 1u);
    if (auto v = reader.GetInteger("type")) core.set_type(static_cast<uint32_t>(*v));
    reader.Finish();
    return node;
}

const ptree& operator>>(const ptree& node, VelkPort& port) {
    KeyReader reader(node);
    if (auto v = reader.GetInteger("type")) port.type = static_cast<uint8_t>(*v);
    if (auto v = reader.GetInteger("terminator_value")) {
        port.terminator_value = static_cast<uint8_t>(*v);
    }
    // Values are cut to the field width; first 70000 is stored as 4464.
    if (auto v = reader.GetInteger("first")) port.first = static_cast<uint16_t>(*v);
    if (auto v = reader.GetInteger("last")) port.last = static_cast<uint16_t>(*v);
    reader.Finish();
    return node;
}

const ptree& operator>>(const ptree& node, VelkChip& chip) {
    KeyReader reader(node);
    const auto rows = reader.Get<int32_t>("rows");
    const auto cols = reader.Get<int32_t>("cols");
    if (rows) chip.rows = *rows;
    if (cols) chip.cols = *cols;
    // The sizes are checked only after both were read, since a missing one would leave a stale
    // size.
    reader.Finish();
    // node.size() counts every child, including "rows" and "cols".
    if (!SizeFits(chip.rows, chip.cols, node.size())) {
        reader.Fail(SizeError("chip", chip.rows, chip.cols, node.size()));
        reader.Finish();
    }
    if (!WithinModuleLimit(chip.rows, chip.cols)) {
        reader.Fail(LimitError("chip", chip.rows, chip.cols, "cores"));
        reader.Finish();
    }
    // Resizing happens only after both checks have passed.
    chip.cores.resize(static_cast<std::size_t>(chip.rows) * chip.cols);
    std::string errors;
    // Each core is read on its own. A missing child raises a ptree_error, and a core's key
    // failures arrive as runtime_error text that already carries its own lines.
    for (int32_t r = 0; r < chip.rows; ++r) {
        for (int32_t c = 0; c < chip.cols; ++c) {
            const std::string name = CoreName(r, c);
            try {
                Child(node, name) >> chip.cores[static_cast<std::size_t>(r) * chip.cols + c];
            } catch (const boost::property_tree::ptree_error& e) {
                errors += "core " + name + "\n" + "get_value failed: " + e.what() + "\n";
            } catch (const std::runtime_error& e) {
                errors += "core " + name + "\n" + e.what();
            }
        }
    }
    if (!errors.empty()) throw std::runtime_error(errors);
    return node;
}

const ptree& operator>>(const ptree& node, Velk& module) {
    // A failure in the module's own keys ends its reading at once.
    KeyReader own(node);
    // When a value is missing, Get has already recorded the error, so Finish throws before the
    // dereference is reached.
    const auto own_key = [&](auto value) {
        if (!value) own.Finish();
        return *value;
    };
    module.type = static_cast<Velk::Type>(own_key(own.GetInteger("type")));
    module.vcci = own_key(own.Get<float>("vcci"));
    module.vcco = own_key(own.Get<float>("vcco"));
    module.vccaux = own_key(own.Get<float>("vccaux"));
    const int32_t rows = own_key(own.Get<int32_t>("rows"));
    const int32_t cols = own_key(own.Get<int32_t>("cols"));
    // Without a "chips" node there are 0 entries, so only a grid with 0 rows or 0 columns fits.
    const auto chips_node = node.get_child_optional("chips");
    const std::size_t chip_entries = chips_node ? chips_node->size() : 0;
    if (!SizeFits(rows, cols, chip_entries)) {
        own.Fail(SizeError("chip grid", rows, cols, chip_entries));
        own.Finish();
    }
    // Every chip row or column that holds a core adds one to the module's grid.
    if (!WithinModuleLimit(rows, cols)) {
        own.Fail(LimitError("chip grid", rows, cols, "chips"));
        own.Finish();
    }
    module.rows = rows;
    module.cols = cols;
    module.chips.resize(static_cast<std::size_t>(rows) * cols);
    const std::string msg = own_key(own.Get<std::string>("msg"));
    // An over-long text is cut to the field, keeping its terminating NUL.
    module.msg.fill('\0');
    // Example: for a 16-byte field, a 20-character text keeps 15 characters and a final NUL.
    std::memcpy(module.msg.data(), msg.data(), std::min(msg.size(), module.msg.size() - 1));

    std::string errors;
    // A missing "ports" node makes every port report its own error.
    for (std::size_t k = 0; k < module.ports.size(); ++k) {
        try {
            Child(Child(node, "ports"), std::to_string(k)) >> module.ports[k];
        } catch (const boost::property_tree::ptree_error& e) {
            errors += "port[" + std::to_string(k) + "]:\n" + "get_value failed: " + e.what() + "\n";
        } catch (const std::runtime_error& e) {
            errors += "port[" + std::to_string(k) + "]:\n" + e.what();
        }
    }
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const std::string name = ChipName(r, c);
            try {
                Child(Child(node, "chips"), name) >>
                    module.chips[static_cast<std::size_t>(r) * cols + c];
            } catch (const boost::property_tree::ptree_error& e) {
                errors += "chip " + name + "\n" + "get_value failed: " + e.what() + "\n";
            } catch (const std::runtime_error& e) {
                errors += "chip " + name + "\n" + e.what();
            }
        }
    }
    // The flat size is checked only when every chip was read, since a failed chip may hold a
    // partial size. Example: two 60-column chips side by side give 120 flat columns.
    if (const CoreGridSize size = FlatSize(module);
        errors.empty() && !WithinModuleLimit(size.rows, size.cols)) {
        errors += "get_value failed: " + LimitError("module", size.rows, size.cols, "cores") + "\n";
    }
    // All port and chip errors are raised together here.
    if (!errors.empty()) throw std::runtime_error(errors);
    return node;
}

}  // namespace velk::nnhw
