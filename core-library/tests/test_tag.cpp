/*
 * Checks the tag map of named std::any values. Typed reads return references into the map and
 * throw std::bad_any_cast on a missing name or a wrong type. Copies are deep, including nested
 * maps.
 */
#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ryn/core/tag.h>

namespace ryn::core {
namespace {

using tags::IOType;

TEST(TagMap, TypedReadOfAMissingNameThrowsAndLeavesAnEmptyEntry) {
    TagMap tag_map;
    EXPECT_TRUE(tag_map.empty());
    // The failed read still inserts an empty entry under the name, so the map is no longer empty.
    EXPECT_THROW(tag_map.get_tag<IOType>(tags::io_type_tag), std::bad_any_cast);
    EXPECT_FALSE(tag_map.empty());
    EXPECT_FALSE(tag_map.get_tag(tags::io_type_tag).has_value());
    // Still empty, so a second typed read fails the same way.
    EXPECT_THROW(tag_map.get_tag<IOType>(tags::io_type_tag), std::bad_any_cast);
}

TEST(TagMap, TypedAccessReturnsAReferenceToTheStoredValue) {
    TagMap tag_map;
    tag_map[tags::io_type_tag] = IOType::output;
    EXPECT_EQ(tag_map.get_tag<IOType>("io_type"), IOType::output);
    // The type argument may itself be a reference, including a const one.
    EXPECT_EQ(tag_map.get_tag<const IOType&>("io_type"), IOType::output);
    // Assigning through the returned reference changes the stored value.
    tag_map.get_tag<IOType>("io_type") = IOType::hidden;
    EXPECT_EQ(std::any_cast<IOType>(tag_map["io_type"]), IOType::hidden);
}

TEST(TagMap, TypedReadWithAnotherTypeThrowsAndKeepsTheValue) {
    TagMap tag_map;
    tag_map["io_type"] = IOType::input;
    EXPECT_THROW(tag_map.get_tag<int>("io_type"), std::bad_any_cast);
    EXPECT_THROW(tag_map.get_tag<std::string>("io_type"), std::bad_any_cast);
    EXPECT_EQ(tag_map.get_tag<IOType>("io_type"), IOType::input);
}

TEST(TagMap, CopiesAreIndependent) {
    TagMap source;
    source["neuron_tags"] = std::vector<TagMap>(2);
    source["io_type"] = IOType::input;
    TagMap copy = source;
    copy.get_tag<IOType>("io_type") = IOType::output;
    // Maps nested in the vector are copied too, so shrinking the copy leaves the source with two.
    copy.get_tag<std::vector<TagMap>>("neuron_tags").pop_back();
    EXPECT_EQ(source.get_tag<IOType>("io_type"), IOType::input);
    EXPECT_EQ(source.get_tag<std::vector<TagMap>>("neuron_tags").size(), 2U);
}

TEST(IOType, NameAndValues) {
    EXPECT_EQ(std::string(tags::io_type_tag), "io_type");
    // IOType takes four bytes, with values 0 to 2.
    EXPECT_EQ(sizeof(IOType), 4U);
    EXPECT_EQ(static_cast<int>(IOType::input), 0);
    EXPECT_EQ(static_cast<int>(IOType::output), 1);
    EXPECT_EQ(static_cast<int>(IOType::hidden), 2);
}

}  // namespace
}  // namespace ryn::core
