/*
 * Checks BaseData's 64-byte alignment, its fresh identifier per default construction, and what a
 * move does to its identifier and tags.
 */
#include <utility>

#include <gtest/gtest.h>

#include <ryn/core/core.h>

namespace ryn::core {
namespace {

TEST(BaseData, IsCacheLineAligned) {
    EXPECT_EQ(alignof(BaseData), 64U);
    // Embedding BaseData as a member must raise the enclosing type's alignment to 64 as well.
    struct Entity {
        BaseData base_;
        int value_;
    };
    EXPECT_EQ(alignof(Entity), 64U);
}

TEST(BaseData, DefaultConstructionDrawsANewIdentifierAndNoTags) {
    const BaseData first;
    const BaseData second;
    EXPECT_TRUE(static_cast<bool>(first.uid_));
    EXPECT_NE(first.uid_, second.uid_);
    EXPECT_TRUE(first.tags_.empty());
}

TEST(BaseData, MovingKeepsTheSourceIdentifierAndMovesTheTags) {
    BaseData source;
    source.tags_["io_type"] = tags::IOType::output;
    const UID uid = source.uid_;
    BaseData target = std::move(source);
    // The moved-from object keeps its identifier, so the move copies the identifier rather than
    // clearing or redrawing it.
    EXPECT_EQ(source.uid_, uid);
    EXPECT_EQ(target.uid_, uid);
    EXPECT_EQ(target.tags_.get_tag<tags::IOType>("io_type"), tags::IOType::output);
}

}  // namespace
}  // namespace ryn::core
