/*
 * Exposes DeviceType and Device to Python; devices cannot be constructed from Python and are held
 * by shared_ptr, and get_uid copies the constant reference it is given.
 */
#include <memory>
#include <string>

#include <boost/python.hpp>

#include <ryn/core/device.h>

#include "core/core_exports.h"

namespace ryn::python_framework {

void export_device() {
    namespace bp = boost::python;
    using ryn::core::Device;
    using ryn::core::DeviceType;
    // Each C++ value needs its own .value line here to get a name in Python.
    bp::enum_<DeviceType>("DeviceType")
        .value("CPU", DeviceType::CPU)
        .value("GPU", DeviceType::GPU)
        .value("NPU", DeviceType::NPU);

    // What Backend.get_devices hands out, so that a program can pick UIDs for select_devices.
    bp::class_<Device, std::shared_ptr<Device>, boost::noncopyable>(
        "Device", "A device on which a backend can run.", bp::no_init)
        .def("get_uid", &Device::get_uid, bp::return_value_policy<bp::copy_const_reference>(),
             "Get device UID.")
        .def("get_name", &Device::get_name, "Get device name.");
}

}  // namespace ryn::python_framework
