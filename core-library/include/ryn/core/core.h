#pragma once

#include <ryn/core/tag.h>
#include <ryn/core/uid.h>

namespace ryn::core {

// The identity record of every entity; its alignment makes every entity cache-line aligned.
struct alignas(64) BaseData {
    UID uid_;
    TagMap tags_;
};

}  // namespace ryn::core
