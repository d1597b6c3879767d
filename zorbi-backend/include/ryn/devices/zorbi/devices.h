#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ryn/core/device.h>

namespace ryn::devices::zorbi {

// One grid port: the core columns first_col .. first_col + width - 1 on one side of the grid.
struct Port {
    size_t first_col = 0;
    size_t width = 0;
    // 0 is north, the only side a backend accepts.
    uint32_t side = 0;

    bool operator==(const Port&) const = default;
};

// A Zorbi processor: a grid of cores reached through ports.
class alignas(64) Zorbi : public core::Device {
public:
    core::DeviceType get_type() const override { return core::DeviceType::NPU; }

    // (columns, rows), columns first.
    std::pair<size_t, size_t> get_grid_cols_rows() const { return {cols_, rows_}; }
    std::vector<Port> get_grid_ports() const { return ports_; }

protected:
    Zorbi(size_t rows, size_t cols, std::vector<Port> ports)
        : cols_(cols), rows_(rows), ports_(std::move(ports)) {}

    size_t cols_;
    size_t rows_;
    std::vector<Port> ports_;
};

// The software golden model of the processor. Every instance of one process has the same UID.
class Zorbi_GM : public Zorbi {
public:
    Zorbi_GM();

    const std::string get_name() const override { return name_; }
    float get_power() const override { return 0.0F; }

    // Replaces the grid and its ports; checked only when a backend initialises.
    virtual void load_core_grid_params(size_t rows, size_t cols, const std::vector<Port>& ports);

private:
    std::string name_;
};

// A hardware board. Its UID is derived from the golden model's UID and its name, so it is the
// same for every instance of one process.
class Zorbi_HW : public Zorbi {
public:
    Zorbi_HW(size_t rows, size_t cols, const std::vector<Port>& ports);

    const std::string get_name() const override { return name_; }
    float get_power() const override { return 0.0F; }

private:
    std::string name_;
};

// The port of the hardware board: columns 4 to 7 of the north side.
extern const std::vector<Port> hw_board_ports;

// A golden-model device and a 16x16 board device, in this order.
std::vector<std::unique_ptr<Zorbi>> list_zorbi_devices();

}  // namespace ryn::devices::zorbi
