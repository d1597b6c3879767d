/*
 * Builds the devices the backend can offer: a golden model whose UID is drawn once per process and
 * shared by every Zorbi_GM, and a 16x16 board whose UID is derived by SHA-1 name hashing from the
 * golden model's UID, so it stays fixed within a process; list_zorbi_devices makes one of each.
 */
#include <iostream>

#include <boost/uuid/name_generator_sha1.hpp>

#include <ryn/devices/zorbi/devices.h>

namespace ryn::devices::zorbi {

namespace {

core::UID zorbi_gm_uid{false};
bool is_generated = false;

// The golden model's identifier is drawn once per process, by whichever device comes first.
const core::UID& golden_model_uid() {
    if (!is_generated) {
        zorbi_gm_uid = core::UID{true};
        is_generated = true;
    }
    return zorbi_gm_uid;
}

}  // namespace

const std::vector<Port> hw_board_ports{Port{4, 4, 0}};

Zorbi_GM::Zorbi_GM() : Zorbi(4, 4, {Port{0, 4, 0}}), name_("Zorbiv1_GoldenModel") {
    base_.uid_ = golden_model_uid();
}

// The backend copies rows, columns and ports when the device is selected, so new values must be
// set before the device is handed to select_device.
void Zorbi_GM::load_core_grid_params(size_t rows, size_t cols, const std::vector<Port>& ports) {
    std::cout << "Zorbi_GM::load_core_grid_params" << std::endl;
    rows_ = rows;
    cols_ = cols;
    ports_ = ports;
}

Zorbi_HW::Zorbi_HW(size_t rows, size_t cols, const std::vector<Port>& ports)
    : Zorbi(rows, cols, ports), name_("Zorbiv1_Board_v1.0") {
    boost::uuids::name_generator_sha1 generator(golden_model_uid().tag);
    base_.uid_ = core::UID(generator(name_.data(), name_.size()));
}

std::vector<std::unique_ptr<Zorbi>> list_zorbi_devices() {
    std::vector<std::unique_ptr<Zorbi>> devices;
    devices.push_back(std::make_unique<Zorbi_GM>());
    devices.push_back(std::make_unique<Zorbi_HW>(16, 16, hw_board_ports));
    return devices;
}

}  // namespace ryn::devices::zorbi
