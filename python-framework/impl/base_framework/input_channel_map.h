#pragma once

#include <boost/python.hpp>

#include <ryn/framework/model_loader.h>

#include "base_framework/binary_function.h"

namespace ryn::python_framework {

// The generator of each input channel from a dict of channel UID (a UID or a standard UUID
// object) to Python callable; of two keys with the same 16 bytes, the first in dict order wins.
// The cells of the generators kept are appended to `cells`.
framework::ModelLoader::InputChannelMap input_channel_map_from_dict(
    const boost::python::dict& i_map, CallableCells& cells);

// Refuses None where a backend is expected, before a framework object could keep it.
void require_backend(const std::shared_ptr<core::Backend>& backend);

}  // namespace ryn::python_framework
