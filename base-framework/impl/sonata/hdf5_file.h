#pragma once

#include <hdf5.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace ryn::framework::sonata {

// The failure of one HDF5 call, described for the user; callers add the file's path.
class Hdf5Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns one HDF5 identifier and closes it with the matching close call.
class Hdf5Handle {
public:
    using Closer = herr_t (*)(hid_t);
    Hdf5Handle(hid_t id, Closer closer, const std::string& what);
    Hdf5Handle(const Hdf5Handle&) = delete;
    Hdf5Handle& operator=(const Hdf5Handle&) = delete;
    Hdf5Handle(Hdf5Handle&& other) noexcept : id_(other.id_), closer_(other.closer_) {
        other.id_ = -1;
    }
    ~Hdf5Handle();

    hid_t id() const { return id_; }

private:
    hid_t id_;
    Closer closer_;
};

// Keeps the library from printing its error stack while our calls run; failures are reported
// as exceptions instead.
class Hdf5Quiet {
public:
    Hdf5Quiet();
    ~Hdf5Quiet();
    Hdf5Quiet(const Hdf5Quiet&) = delete;
    Hdf5Quiet& operator=(const Hdf5Quiet&) = delete;

private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

Hdf5Handle create_file(const std::string& path);
Hdf5Handle open_file(const std::string& path);
Hdf5Handle create_group(hid_t parent, const std::string& name);
Hdf5Handle open_group(hid_t parent, const std::string& name);

// Memory type of the values that files hold: bools as unsigned bytes, enumerations as their
// underlying integers.
template <class T>
hid_t native_type() {
    if constexpr (std::is_same_v<T, uint8_t>)
        return H5T_NATIVE_UINT8;
    else if constexpr (std::is_same_v<T, int16_t>)
        return H5T_NATIVE_INT16;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return H5T_NATIVE_UINT16;
    else if constexpr (std::is_same_v<T, int32_t>)
        return H5T_NATIVE_INT32;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return H5T_NATIVE_UINT32;
    else if constexpr (std::is_same_v<T, int64_t>)
        return H5T_NATIVE_INT64;
    else if constexpr (std::is_same_v<T, uint64_t>)
        return H5T_NATIVE_UINT64;
    else if constexpr (std::is_same_v<T, float>)
        return H5T_NATIVE_FLOAT;
    else if constexpr (std::is_same_v<T, double>)
        return H5T_NATIVE_DOUBLE;
    else
        static_assert(sizeof(T) == 0, "no HDF5 type for this value type");
}

void write_dataset(hid_t group, const std::string& name, hid_t type, const void* values,
                   size_t count);
// Reads a one-dimensional dataset that must hold exactly `count` values.
void read_dataset(hid_t group, const std::string& name, hid_t type, void* values, size_t count);
// The number of values of a one-dimensional dataset whose stored values have the class, size and
// sign of `type` and fit in the file.
size_t dataset_size(hid_t group, const std::string& name, hid_t type);

template <class T>
void write_dataset(hid_t group, const std::string& name, const std::vector<T>& values) {
    write_dataset(group, name, native_type<T>(), values.data(), values.size());
}

// No dataset of a network file holds more values than this; a larger size marks a broken file.
inline constexpr size_t max_dataset_size = size_t{1} << 32;

template <class T>
std::vector<T> read_dataset(hid_t group, const std::string& name, size_t count) {
    const size_t size = dataset_size(group, name, native_type<T>());
    if (size != count) {
        throw Hdf5Error("dataset \"" + name + "\" holds " + std::to_string(size) +
                        " values where " + std::to_string(count) + " are expected");
    }
    std::vector<T> values(count);
    read_dataset(group, name, native_type<T>(), values.data(), count);
    return values;
}

bool has_member(hid_t group, const std::string& name);
// The names of every group, dataset or other link in the group.
std::vector<std::string> member_names(hid_t group);

// Attributes of a group or dataset (`object` names it relative to `location`; "." for itself).
void write_string_attribute(hid_t location, const std::string& object, const std::string& name,
                            const std::string& value);
std::string read_string_attribute(hid_t location, const std::string& object,
                                  const std::string& name);
void write_integer_attribute(hid_t location, const std::string& name,
                             const std::vector<uint32_t>& values);
bool has_attribute(hid_t location, const std::string& name);
uint32_t read_integer_attribute(hid_t location, const std::string& name);

}  // namespace ryn::framework::sonata
