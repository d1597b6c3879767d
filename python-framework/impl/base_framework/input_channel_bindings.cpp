#include <memory>

#include <boost/python.hpp>

#include <ryn/core/uid.h>
#include <ryn/framework/io/input_channel.h>

#include "base_framework/base_framework_exports.h"
#include "base_framework/binary_function.h"
#include "base_framework/callable_owner.h"
#include "base_framework/endpoint_transfer.h"
#include "base_framework/entity_uid.h"
#include "core/active_runs.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::framework::io::input::InputChannel;

std::shared_ptr<InputChannel> construct_input_channel(const core::UID& uid,
                                                      const bp::object& endpoint,
                                                      const bp::object& gen) {
    // The generator is checked first, so that a bad one leaves the endpoint where it was.
    const InputGenerator generator(gen);
    return make_callable_owner<InputChannel>(CallableCells{generator.cell()}, uid,
                                             take_endpoint(endpoint),
                                             framework::io::input::DataGenerator(generator));
}

}  // namespace

void export_input_channel() {
    // Held through a shared pointer: the binding library's in-place holder does not honour the
    // 64-byte alignment of the channel's identity record.
    const bp::object channel_class =
        bp::class_<InputChannel, std::shared_ptr<InputChannel>, boost::noncopyable>(
            "InputChannel", "The InputChannel class is a definition of an input channel.",
            bp::no_init)
            .def("__init__", bp::make_constructor(&construct_input_channel),
                 "Initialize the input channel attributes.")
            .def("get_uid", &get_entity_uid<InputChannel>, "Get input channel UID.")
            .def("send", &InputChannel::send,
                 "Read data from input stream, form a spike message and send it to an endpoint.");
    show_callables_to_collector<InputChannel>(channel_class);
    make_methods_wait_for_runs(channel_class, {"send"});
}

}  // namespace ryn::python_framework
