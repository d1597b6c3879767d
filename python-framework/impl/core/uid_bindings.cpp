#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <boost/python.hpp>
#include <boost/uuid/uuid.hpp>

#include <ryn/core/uid.h>

#include "core/core_exports.h"
#include "core/make_handler.h"
#include "core/owner_reference.h"
#include "core/uid_container_converters.h"

namespace ryn::python_framework {

namespace {

namespace bp = boost::python;
using ryn::core::UID;
using UidBytes = std::array<uint8_t, 16>;

// The class `UUID` of the standard module "uuid". It is kept for the life of the process and never
// released, since nothing may touch a Python object after the interpreter has shut down.
PyObject* py_uuid_UUID = nullptr;

template <class Converted>
void* conversion_storage(bp::converter::rvalue_from_python_stage1_data* data) {
    return reinterpret_cast<bp::converter::rvalue_from_python_storage<Converted>*>(data)
        ->storage.bytes;
}

// Copies the bytes of a Python bytes object whose length of 16 the caller has checked.
UidBytes copy_uid_bytes(PyObject* bytes) {
    UidBytes result;
    std::memcpy(result.data(), PyBytes_AS_STRING(bytes), result.size());
    return result;
}

// A standard UUID object (or an instance of a subclass) becomes a UID through its "bytes".
struct uid_from_python {
    static void* convertible(PyObject* py_obj) {
        // A converter tried before may have left the reason why the object does not convert (a
        // reference to a record that is gone); calling into Python now would lose it.
        if (PyErr_Occurred()) {
            return nullptr;
        }
        const int is_uuid = PyObject_IsInstance(py_obj, py_uuid_UUID);
        if (is_uuid < 0) {
            PyErr_Clear();
            return nullptr;
        }
        return is_uuid == 1 ? py_obj : nullptr;
    }

    static void construct(PyObject* py_obj, bp::converter::rvalue_from_python_stage1_data* data) {
        const bp::object bytes(bp::handle<>(PyObject_GetAttrString(py_obj, "bytes")));
        // A subclass may override "bytes"; never copy more or fewer than the identifier holds.
        if (!PyBytes_Check(bytes.ptr())) {
            PyErr_Format(PyExc_TypeError,
                         "attribute 'bytes' of a UUID object must be a bytes object, not %.200s",
                         Py_TYPE(bytes.ptr())->tp_name);
            bp::throw_error_already_set();
        }
        if (PyBytes_GET_SIZE(bytes.ptr()) != UidBytes().size()) {
            PyErr_Format(PyExc_TypeError,
                         "attribute 'bytes' of a UUID object holds %zd bytes, a UID takes 16",
                         PyBytes_GET_SIZE(bytes.ptr()));
            bp::throw_error_already_set();
        }
        void* storage = conversion_storage<UID>(data);
        new (storage) UID(copy_uid_bytes(bytes.ptr()));
        data->convertible = storage;
    }
};

// A Python bytes object of exactly 16 bytes stands for the array the byte constructor takes.
struct uid_bytes_from_python {
    static void* convertible(PyObject* py_obj) {
        const bool holds_uid =
            PyBytes_Check(py_obj) && PyBytes_GET_SIZE(py_obj) == UidBytes().size();
        return holds_uid ? py_obj : nullptr;
    }

    static void construct(PyObject* py_obj, bp::converter::rvalue_from_python_stage1_data* data) {
        void* storage = conversion_storage<UidBytes>(data);
        new (storage) UidBytes(copy_uid_bytes(py_obj));
        data->convertible = storage;
    }
};

size_t get_py_hash(const UID& uid) {
    return ryn::core::uid_hash()(uid);
}

}  // namespace

void export_uid() {
    const bp::object uuid_class = bp::import("uuid").attr("UUID");
    py_uuid_UUID = bp::incref(uuid_class.ptr());

    bp::class_<ryn::core::continuously_uid_generator>("continuously_uid_generator",
                                                      "UID generator for entities.", bp::init<>());

    using boost::uuids::uuid;
    bp::enum_<uuid::variant_type>("uuid_variant_type", "UUID variant type.")
        .value("NCS", uuid::variant_ncs)
        .value("RFC_4122", uuid::variant_rfc_4122)
        .value("MICROSOFT", uuid::variant_microsoft)
        .value("FUTURE", uuid::variant_future);

    // The default constructor value-initialises the bytes: the nil value.
    bp::class_<uuid>("uuid", "Boost UUID.", bp::init<>())
        .add_property("size", make_handler([](const uuid& value) { return value.size(); }),
                      "Define UUID size in bytes.")
        .add_property("is_nil", make_handler([](const uuid& value) { return value.is_nil(); }),
                      "Define if UUID is empty.")
        .add_property("variant", make_handler([](const uuid& value) { return value.variant(); }),
                      "Define UID format variant.");

    bp::converter::registry::push_back(&uid_from_python::convertible, &uid_from_python::construct,
                                       bp::type_id<UID>());
    bp::converter::registry::push_back(&uid_bytes_from_python::convertible,
                                       &uid_bytes_from_python::construct, bp::type_id<UidBytes>());

    // Constructors are tried from the last registered to the first.
    bp::class_<UID>("UID", "The UID class is a definition of unique identifiers for entities.",
                    bp::init<>())
        .def(bp::init<bool>((bp::arg("random"))))
        .def(bp::init<const uuid&>())
        .def(bp::init<const UidBytes&>())
        .def(bp::init<const UID&>())
        .def("__str__", make_handler([](const UID& uid) { return static_cast<std::string>(uid); }))
        .def("__bool__", make_handler([](const UID& uid) { return static_cast<bool>(uid); }),
             "Check if UID is valid.")
        .def("__lt__", &UID::operator<, "Check if the current UID is less than the specified UID.")
        .def("__eq__", &UID::operator==, "Check if two UIDs are the same.")
        .def("__ne__", &UID::operator!=, "Check if two UIDs are different.")
        .def("__hash__", &get_py_hash, "Get UID hash value.")
        .add_property("tag", field_reference_getter(&UID::tag), "UID value.");

    bp::class_<ryn::core::uid_hash>("uid_hash", "UID hash functor type.", bp::init<>())
        .def("__call__", &ryn::core::uid_hash::operator(),
             "Get a hash value of the specified UID.");

    register_uid_container_converters();
}

}  // namespace ryn::python_framework
