#pragma once

#include <ryn/core/core.h>
#include <ryn/core/tag.h>
#include <ryn/core/uid.h>

#include <cstdint>
#include <string>

namespace ryn::core {

enum class DeviceType : std::int32_t {
    CPU = 0,
    GPU = 1,
    NPU = 2,
};

// A device a backend can run on; a new device has a new random identifier.
class Device {
public:
    virtual ~Device() = default;
    virtual DeviceType get_type() const = 0;
    virtual const std::string get_name() const = 0;
    virtual float get_power() const = 0;

    const UID& get_uid() const { return base_.uid_; }
    TagMap& get_tags() { return base_.tags_; }

protected:
    // Protected, so that a derived device can give itself a fixed identity.
    BaseData base_;
};

}  // namespace ryn::core
