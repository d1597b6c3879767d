// The backend's device operations. This unit is also delivered on its own as a relocatable
// object, so that a build for the hardware board can link its own device handling.
#include <stdexcept>

#include <spdlog/spdlog.h>

#include <ryn/backends/zorbi/backend.h>

namespace ryn::backends::zorbi {

using devices::zorbi::Zorbi;
using devices::zorbi::Zorbi_HW;

std::vector<std::unique_ptr<core::Device>> ZorbiBackend::get_devices() const {
    auto zorbi_devices = devices::zorbi::list_zorbi_devices();
    std::vector<std::unique_ptr<core::Device>> offered;
    offered.reserve(zorbi_devices.size());
    for (auto& device : zorbi_devices) {
        // A board is used only when a host hands one to select_device.
        if (dynamic_cast<Zorbi_HW*>(device.get()) == nullptr) offered.push_back(std::move(device));
    }
    return offered;
}

void ZorbiBackend::select_devices(const std::set<core::UID>& uids) {
    if (uids.size() > 1) {
        throw std::logic_error("Backend supports execution on only one device.");
    }
    core::Backend::select_devices(uids);
    if (uids.empty()) return;
    const Zorbi& zorbi = first_selected_zorbi();
    SPDLOG_INFO(
        "Selected Zorbi_GM device was created with default core grid configuration.\nUse "
        "select_device method for passing Zorbi_GM with non-default grid configuration.");
    take_grid_of(zorbi);
}

void ZorbiBackend::select_device(std::unique_ptr<core::Device>&& device) {
    core::Backend::select_device(std::move(device));
    take_grid_of(first_selected_zorbi());
}

const Zorbi& ZorbiBackend::first_selected_zorbi() const {
    const auto& selected = get_current_devices();
    const auto* zorbi =
        selected.empty() ? nullptr : dynamic_cast<const Zorbi*>(selected.front().get());
    if (zorbi == nullptr) throw std::logic_error("Unsupported device was selected.");
    return *zorbi;
}

void ZorbiBackend::take_grid_of(const Zorbi& device) {
    std::tie(grid_cols_, grid_rows_) = device.get_grid_cols_rows();
    grid_ports_ = device.get_grid_ports();
}

}  // namespace ryn::backends::zorbi
