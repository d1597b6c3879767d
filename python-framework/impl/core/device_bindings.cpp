#include <boost/python.hpp>

#include <ryn/core/device.h>

#include "core/core_exports.h"

namespace ryn::python_framework {

void export_device() {
    using ryn::core::DeviceType;
    boost::python::enum_<DeviceType>("DeviceType")
        .value("CPU", DeviceType::CPU)
        .value("GPU", DeviceType::GPU)
        .value("NPU", DeviceType::NPU);
}

}  // namespace ryn::python_framework
