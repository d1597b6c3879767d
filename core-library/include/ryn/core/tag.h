#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

namespace ryn::core {

// Named tags of any type; the type of each tag is fixed by convention per name.
class TagMap {
public:
    // A missing name is inserted with an empty value, and the cast then fails with
    // std::bad_any_cast, as does a value of another type.
    template <typename T>
    std::remove_cvref_t<T>& get_tag(const std::string& name) {
        return std::any_cast<std::remove_cvref_t<T>&>(tags_[name]);
    }

    // The untyped accessors insert a missing name too, so that a tag can be set through them.
    std::any& get_tag(const std::string& name) { return tags_[name]; }
    std::any& operator[](const std::string& name) { return tags_[name]; }

    bool empty() const { return tags_.empty(); }

private:
    std::map<std::string, std::any> tags_;
};

namespace tags {

// The name of the tag that tells an entity's role at the network's boundary.
inline constexpr char io_type_tag[] = "io_type";

enum class IOType : int32_t {
    input = 0,
    output = 1,
    hidden = 2,
};

}  // namespace tags

}  // namespace ryn::core
