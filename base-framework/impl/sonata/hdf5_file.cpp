/*
 * Wraps the HDF5 C library calls that the sonata code makes. Each id is held in an Hdf5Handle that
 * closes it when the handle goes, and each negative id or status becomes an Hdf5Error naming the
 * step that failed. Writers create one-dimensional datasets, string attributes and integer
 * attributes. Readers first check the stored type, the shape and a size bound that includes the
 * file's own size, so a malformed file fails with a message before any large read. Hdf5Quiet turns
 * off the library's automatic error printing while it exists.
 */
#include "hdf5_file.h"

#include <fmt/format.h>

namespace ryn::framework::sonata {

namespace {

// HDF5 returns a negative id on failure.
hid_t checked(hid_t id, const std::string& what) {
    if (id < 0) {
        throw Hdf5Error(what);
    }
    return id;
}

void checked_status(herr_t status, const std::string& what) {
    if (status < 0) {
        throw Hdf5Error(what);
    }
}

Hdf5Handle variable_string_type() {
    // A copy of the predefined C string type, since predefined types cannot be modified; the
    // handle closes the copy if a later setting fails.
    Hdf5Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "cannot make a string type");
    checked_status(H5Tset_size(type.id(), H5T_VARIABLE), "cannot make a string type");
    checked_status(H5Tset_cset(type.id(), H5T_CSET_UTF8), "cannot make a string type");
    return type;
}

// "4-byte unsigned integers", "8-byte floats", "strings": what a stored type holds, for messages.
std::string type_text(hid_t type) {
    switch (H5Tget_class(type)) {
        case H5T_INTEGER:
            // For example, "4-byte unsigned integers", built from the type's size and sign.
            return fmt::format("{}-byte {} integers", H5Tget_size(type),
                               H5Tget_sign(type) == H5T_SGN_NONE ? "unsigned" : "signed");
        case H5T_FLOAT:
            return fmt::format("{}-byte floats", H5Tget_size(type));
        case H5T_STRING:
            return "strings";
        default:
            return "values of another kind";
    }
}

// Values are read only from the stored type that the writer uses for them: the same class, size
// and sign as the memory type. The library's conversions from other types, with sizes a file
// can claim freely, are where a crafted file makes it allocate without bound.
void check_stored_type(hid_t stored, hid_t memory, const std::string& what) {
    const H5T_class_t stored_class = H5Tget_class(stored);
    // Class, size and, for integers, sign must all match. A stored 8-byte signed integer read as a
    // 4-byte unsigned one fails with "holds 8-byte signed integers where 4-byte unsigned integers
    // are expected".
    if (stored_class != H5Tget_class(memory) || H5Tget_size(stored) != H5Tget_size(memory) ||
        (stored_class == H5T_INTEGER && H5Tget_sign(stored) != H5Tget_sign(memory))) {
        throw Hdf5Error(fmt::format("{} holds {} where {} are expected", what, type_text(stored),
                                    type_text(memory)));
    }
}

hsize_t file_size_of(hid_t object) {
    // H5Iget_file_id opens a new file id that must be closed, hence the handle.
    const Hdf5Handle file(H5Iget_file_id(object), H5Fclose, "no file of the object");
    hsize_t size = 0;
    checked_status(H5Fget_filesize(file.id(), &size), "no size of the file");
    return size;
}

}  // namespace

// checked throws for a negative id before the object exists, so a failed call never leaves a
// handle to close.
Hdf5Handle::Hdf5Handle(hid_t id, Closer closer, const std::string& what)
    : id_(checked(id, what)), closer_(closer) {}

Hdf5Handle::~Hdf5Handle() {
    if (id_ >= 0) {
        closer_(id_);
    }
}

Hdf5Quiet::Hdf5Quiet() {
    // Saves the current automatic error handler so the destructor can put it back; nested
    // instances restore in reverse order.
    H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

Hdf5Quiet::~Hdf5Quiet() {
    H5Eset_auto2(H5E_DEFAULT, function_, data_);
}

Hdf5Handle create_file(const std::string& path) {
    // H5F_ACC_TRUNC replaces an existing file at the path.
    return Hdf5Handle(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose,
                      "cannot create the file");
}

Hdf5Handle open_file(const std::string& path) {
    // Opened read-only; every reader here goes through a handle from this.
    return Hdf5Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose,
                      "cannot open the file as HDF5");
}

Hdf5Handle create_group(hid_t parent, const std::string& name) {
    return Hdf5Handle(H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                      H5Gclose, fmt::format("cannot create group \"{}\"", name));
}

Hdf5Handle open_group(hid_t parent, const std::string& name) {
    return Hdf5Handle(H5Gopen2(parent, name.c_str(), H5P_DEFAULT), H5Gclose,
                      fmt::format("no group \"{}\"", name));
}

void write_dataset(hid_t group, const std::string& name, hid_t type, const void* values,
                   size_t count) {
    // One dimension of count values; a count of zero gives an empty dataset.
    const hsize_t dimensions[1] = {count};
    const Hdf5Handle space(H5Screate_simple(1, dimensions, nullptr), H5Sclose,
                           "cannot make a dataspace");
    const Hdf5Handle dataset(
        H5Dcreate2(group, name.c_str(), type, space.id(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        H5Dclose, fmt::format("cannot create dataset \"{}\"", name));
    // The dataset is created even when empty; there is only nothing to write.
    if (count > 0) {
        checked_status(H5Dwrite(dataset.id(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values),
                       fmt::format("cannot write dataset \"{}\"", name));
    }
}

size_t dataset_size(hid_t group, const std::string& name, hid_t type) {
    const Hdf5Handle dataset(H5Dopen2(group, name.c_str(), H5P_DEFAULT), H5Dclose,
                             fmt::format("no dataset \"{}\"", name));
    const Hdf5Handle stored(H5Dget_type(dataset.id()), H5Tclose,
                            fmt::format("no type of dataset \"{}\"", name));
    check_stored_type(stored.id(), type, fmt::format("dataset \"{}\"", name));
    const Hdf5Handle space(H5Dget_space(dataset.id()), H5Sclose,
                           fmt::format("no dataspace in dataset \"{}\"", name));
    // Only one-dimensional datasets are accepted, which is what write_dataset makes.
    if (H5Sget_simple_extent_ndims(space.id()) != 1) {
        throw Hdf5Error(fmt::format("dataset \"{}\" is not one-dimensional", name));
    }
    hsize_t dimensions[1] = {0};
    checked_status(H5Sget_simple_extent_dims(space.id(), dimensions, nullptr),
                   fmt::format("no size of dataset \"{}\"", name));
    // A fixed cap, checked before the claim is compared with the file.
    if (dimensions[0] > max_dataset_size) {
        throw Hdf5Error(fmt::format("dataset \"{}\" claims {} values, more than {}", name,
                                    dimensions[0], max_dataset_size));
    }
    // The writer stores every value in the file, so a larger claim is a broken file, and reading
    // it would allocate what the file cannot hold.
    const size_t value_size = H5Tget_size(type);
    const hsize_t file_size = file_size_of(dataset.id());
    // Dividing, rather than multiplying the claim, cannot overflow. A 1000-byte file with 4-byte
    // values holds at most 250, so a claim of 251 fails.
    if (dimensions[0] > file_size / value_size) {
        throw Hdf5Error(fmt::format(
            "dataset \"{}\" claims {} values of {} bytes, more than the file's {} bytes hold", name,
            dimensions[0], value_size, file_size));
    }
    return dimensions[0];
}

void read_dataset(hid_t group, const std::string& name, hid_t type, void* values, size_t count) {
    const size_t size = dataset_size(group, name, type);
    // The caller must already know the exact count and have sized its buffer for it.
    if (size != count) {
        throw Hdf5Error(
            fmt::format("dataset \"{}\" holds {} values where {} are expected", name, size, count));
    }
    // Nothing to read for an empty dataset, whose checks above have already passed.
    if (count == 0) {
        return;
    }
    // Opened again because dataset_size closed its own handle.
    const Hdf5Handle dataset(H5Dopen2(group, name.c_str(), H5P_DEFAULT), H5Dclose,
                             fmt::format("no dataset \"{}\"", name));
    checked_status(H5Dread(dataset.id(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values),
                   fmt::format("cannot read dataset \"{}\" as the expected type", name));
}

bool has_member(hid_t group, const std::string& name) {
    // H5Lexists is negative on error, which is counted as absent here.
    return H5Lexists(group, name.c_str(), H5P_DEFAULT) > 0;
}

std::vector<std::string> member_names(hid_t group) {
    // One pass over the links: asking for each link by its index costs a walk over the group
    // per call, which for a group of many links takes minutes.
    std::vector<std::string> names;
    // No exception may pass through the library's frames: a failure stops the walk instead.
    const auto add_name = [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
        try {
            // data is the &names passed to H5Literate below.
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
        } catch (...) {
            // A negative return ends the iteration with a failure, which checked_status then turns
            // into an Hdf5Error.
            return -1;
        }
    };
    // Names come in increasing name order.
    checked_status(H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr, add_name, &names),
                   "cannot list the members of the group");
    return names;
}

void write_string_attribute(hid_t location, const std::string& object, const std::string& name,
                            const std::string& value) {
    const Hdf5Handle type = variable_string_type();
    const Hdf5Handle space(H5Screate(H5S_SCALAR), H5Sclose, "cannot make a dataspace");
    // object is a path relative to location, and the attribute goes on the object at that path.
    const Hdf5Handle attribute(H5Acreate_by_name(location, object.c_str(), name.c_str(), type.id(),
                                                 space.id(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                               H5Aclose, fmt::format("cannot create attribute \"{}\"", name));
    // A variable-length string is written as a pointer to its characters, one pointer for the
    // scalar.
    const char* text = value.c_str();
    checked_status(H5Awrite(attribute.id(), type.id(), &text),
                   fmt::format("cannot write attribute \"{}\"", name));
}

std::string read_string_attribute(hid_t location, const std::string& object,
                                  const std::string& name) {
    const Hdf5Handle type = variable_string_type();
    const Hdf5Handle attribute(
        H5Aopen_by_name(location, object.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
        fmt::format("no attribute \"{}\" on \"{}\"", name, object));
    const Hdf5Handle stored(H5Aget_type(attribute.id()), H5Tclose,
                            fmt::format("no type of attribute \"{}\"", name));
    // Only a text of variable length is converted: other stored types would make the library
    // convert what the file claims into strings of its own.
    if (H5Tget_class(stored.id()) != H5T_STRING || H5Tis_variable_str(stored.id()) <= 0) {
        throw Hdf5Error(fmt::format("attribute \"{}\" holds {}, not a text of variable length",
                                    name, type_text(stored.id())));
    }
    const Hdf5Handle space(H5Aget_space(attribute.id()), H5Sclose,
                           fmt::format("no dataspace in attribute \"{}\"", name));
    // Exactly one element, whether scalar or a one-element array.
    if (H5Sget_simple_extent_npoints(space.id()) != 1) {
        throw Hdf5Error(fmt::format("attribute \"{}\" is not a single text", name));
    }
    char* text = nullptr;
    // The library allocates the text, which is freed below with the library's own call.
    checked_status(H5Aread(attribute.id(), type.id(), &text),
                   fmt::format("attribute \"{}\" is not a text", name));
    // A null result reads as an empty string.
    std::string value = text != nullptr ? text : "";
    H5free_memory(text);
    return value;
}

void write_integer_attribute(hid_t location, const std::string& name,
                             const std::vector<uint32_t>& values) {
    const hsize_t dimensions[1] = {values.size()};
    // One value is written as a scalar, and any other count as a one-dimensional array.
    const Hdf5Handle space(
        values.size() == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, dimensions, nullptr),
        H5Sclose, "cannot make a dataspace");
    const Hdf5Handle attribute(
        H5Acreate2(location, name.c_str(), H5T_NATIVE_UINT32, space.id(), H5P_DEFAULT, H5P_DEFAULT),
        H5Aclose, fmt::format("cannot create attribute \"{}\"", name));
    checked_status(H5Awrite(attribute.id(), H5T_NATIVE_UINT32, values.data()),
                   fmt::format("cannot write attribute \"{}\"", name));
}

bool has_attribute(hid_t location, const std::string& name) {
    // A negative result, meaning an error, is counted as absent.
    return H5Aexists(location, name.c_str()) > 0;
}

uint32_t read_integer_attribute(hid_t location, const std::string& name) {
    const Hdf5Handle attribute(H5Aopen(location, name.c_str(), H5P_DEFAULT), H5Aclose,
                               fmt::format("no attribute \"{}\"", name));
    const Hdf5Handle stored(H5Aget_type(attribute.id()), H5Tclose,
                            fmt::format("no type of attribute \"{}\"", name));
    // Only a stored 4-byte unsigned integer is accepted.
    check_stored_type(stored.id(), H5T_NATIVE_UINT32, fmt::format("attribute \"{}\"", name));
    const Hdf5Handle space(H5Aget_space(attribute.id()), H5Sclose,
                           fmt::format("no dataspace in attribute \"{}\"", name));
    if (H5Sget_simple_extent_npoints(space.id()) != 1) {
        throw Hdf5Error(fmt::format("attribute \"{}\" is not a single number", name));
    }
    uint32_t value = 0;
    checked_status(H5Aread(attribute.id(), H5T_NATIVE_UINT32, &value),
                   fmt::format("attribute \"{}\" is not a number", name));
    return value;
}

}  // namespace ryn::framework::sonata
