/*
 * Turns a Python dict from channel UIDs to callables into the loader's generator map, recording
 * the cells of the kept callables. It also refuses None where a backend is required.
 */
#include "base_framework/input_channel_map.h"

#include <boost/python.hpp>

#include <ryn/core/uid.h>

#include "base_framework/binary_function.h"

namespace ryn::python_framework {

framework::ModelLoader::InputChannelMap input_channel_map_from_dict(
    const boost::python::dict& i_map, CallableCells& cells) {
    namespace bp = boost::python;
    framework::ModelLoader::InputChannelMap generators;
    const bp::list keys = i_map.keys();
    for (Py_ssize_t i = 0; i < bp::len(keys); ++i) {
        const bp::object key = keys[i];
        const core::UID channel_uid = bp::extract<core::UID>(key)();
        InputGenerator generator(i_map.get(key));
        // emplace keeps an existing entry, so of two keys with the same UID only the first gets a
        // generator, and only kept generators add a cell.
        if (generators.emplace(channel_uid, generator).second) {
            cells.push_back(generator.cell());
        }
    }
    return generators;
}

void require_backend(const std::shared_ptr<core::Backend>& backend) {
    if (!backend) {
        PyErr_SetString(PyExc_TypeError, "a Backend is expected, not None");
        boost::python::throw_error_already_set();
    }
}

}  // namespace ryn::python_framework
