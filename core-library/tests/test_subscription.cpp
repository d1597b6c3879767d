/*
 * Checks the subscription container for one receiver. Its sender set drops duplicates, and add and
 * remove calls report how many senders changed. Messages are kept in order of addition until
 * cleared, and copies share no state.
 */
#include <gtest/gtest.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/core/subscription.h>

#include <vector>

#include "messaging_test_support.h"

namespace ryn::core {
namespace {

using messaging::SpikeMessage;
using testing::fixed_uid;

const UID R = fixed_uid(0);
const UID A = fixed_uid(10);
const UID B = fixed_uid(20);
const UID C = fixed_uid(30);

using SenderSet = Subscription<SpikeMessage>::UidSet;

TEST(Subscription, ConstructionCollapsesDuplicateSenders) {
    const std::vector<std::pair<std::vector<UID>, SenderSet>> cases{
        {{}, {}}, {{A, B, A}, {A, B}}, {{C}, {C}}};
    for (const auto& [senders, expected] : cases) {
        const Subscription<SpikeMessage> subscription(R, senders);
        EXPECT_EQ(subscription.get_senders(), expected);
        EXPECT_EQ(subscription.get_receiver_uid(), R);
        EXPECT_TRUE(subscription.get_messages().empty());
        // has_sender agrees with set membership, including for the empty set.
        EXPECT_EQ(subscription.has_sender(A), expected.contains(A));
    }
}

TEST(Subscription, SenderOperationsReturnWhatChanged) {
    Subscription<SpikeMessage> subscription(R, {A, B});
    // A is already present, so adding A and C counts only C.
    EXPECT_EQ(subscription.add_senders({A, C}), 1u);
    EXPECT_EQ(subscription.get_senders(), (SenderSet{A, B, C}));
    EXPECT_EQ(subscription.add_senders({}), 0u);
    EXPECT_EQ(subscription.add_sender(A), 0u);
    // Removal reports 1 only when the sender was present, so a second removal reports 0.
    EXPECT_EQ(subscription.remove_sender(B), 1u);
    EXPECT_EQ(subscription.remove_sender(B), 0u);
    EXPECT_FALSE(subscription.has_sender(B));
    EXPECT_EQ(subscription.add_sender(B), 1u);
    EXPECT_EQ(subscription.get_senders(), (SenderSet{A, B, C}));
}

TEST(Subscription, KeepsMessagesInOrderOfAdditionUntilCleared) {
    Subscription<SpikeMessage> subscription(R, {A});
    const SpikeMessage first{{A, 1}, {1}};
    SpikeMessage second{{B, 2}, {2}};
    subscription.add_message(first);
    // Adding the same message twice stores it twice; messages are not deduplicated the way senders
    // are.
    subscription.add_message(first);
    subscription.add_message(std::move(second));
    // second has been moved from, so the expected value is written out again rather than taken
    // from it.
    const std::vector<SpikeMessage> expected{first, first, {{B, 2}, {2}}};
    EXPECT_EQ(subscription.get_messages(), expected);
    subscription.clear_messages();
    EXPECT_TRUE(subscription.get_messages().empty());
    // Clearing messages leaves the senders as they were.
    EXPECT_EQ(subscription.get_senders(), (SenderSet{A}));
}

TEST(Subscription, CopiesAreIndependent) {
    Subscription<SpikeMessage> original(R, {A});
    original.add_message({{A, 1}, {1}});
    Subscription<SpikeMessage> copy(original);
    EXPECT_EQ(copy.get_receiver_uid(), R);
    EXPECT_EQ(copy.get_senders(), original.get_senders());
    EXPECT_EQ(copy.get_messages(), original.get_messages());
    copy.add_sender(B);
    copy.clear_messages();
    // Changes made on each side after the copy are checked not to show on the other.
    original.add_sender(C);
    EXPECT_EQ(original.get_senders(), (SenderSet{A, C}));
    EXPECT_EQ(original.get_messages().size(), 1u);
    EXPECT_EQ(copy.get_senders(), (SenderSet{A, B}));
}

}  // namespace
}  // namespace ryn::core
