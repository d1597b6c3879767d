#pragma once

#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace velk::ptree_reading {

using boost::property_tree::ptree;

// Reads keys of one record node, collecting a "get_value failed: " line for every key that is
// missing or does not convert, so that one pass reports them all.
class KeyReader {
public:
    explicit KeyReader(const ptree& node) : node_(node) {}

    template <typename T>
    std::optional<T> Get(const char* key) {
        try {
            return node_.get<T>(ptree::path_type(key, '\0'));
        } catch (const boost::property_tree::ptree_error& e) {
            Fail(e.what());
            return std::nullopt;
        }
    }
    // Integers are read wide and stored masked to their field.
    std::optional<uint64_t> GetInteger(const char* key) {
        if (auto value = Get<int64_t>(key)) return static_cast<uint64_t>(*value);
        return std::nullopt;
    }
    void Fail(const std::string& text) { errors_ += "get_value failed: " + text + "\n"; }
    bool Failed() const { return !errors_.empty(); }
    const std::string& Errors() const { return errors_; }
    // Ends a record reader: throws with the collected text when any key failed.
    void Finish() const {
        if (Failed()) throw std::runtime_error(errors_);
    }

private:
    const ptree& node_;
    std::string errors_;
};

// The child of `node` named `name` (names may hold any character but NUL).
inline const ptree& Child(const ptree& node, const std::string& name) {
    return node.get_child(ptree::path_type(name, '\0'));
}

inline void AddChild(ptree& node, const std::string& name, const ptree& child) {
    node.add_child(ptree::path_type(name, '\0'), child);
}

inline void Put(ptree& node, const char* key, const std::string& text) {
    node.put(ptree::path_type(key, '\0'), text);
}

inline void Put(ptree& node, const char* key, uint64_t value) {
    Put(node, key, std::to_string(value));
}

// Floats are stored with 9 significant digits, enough to read back the same float.
inline std::string FloatText(float value) {
    std::ostringstream out;
    out << std::setprecision(9) << static_cast<double>(value);
    return out.str();
}

}  // namespace velk::ptree_reading
