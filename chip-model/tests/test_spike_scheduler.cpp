/*
 * Checks that SpikeScheduler keeps, for every slot, a list of active axons that agrees with the
 * slot's per-axon entries. One test drives a long seeded random mix of Set, ClearSlot and ClearAll
 * calls and compares lists with entries every 97th step and at the end. The other checks by hand
 * that overwriting an axon does not list it twice and that clearing a slot empties its list.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <velk/spike_scheduler.h>

namespace velk {
namespace {

// The active list of every slot holds exactly the axons whose entry is not 0.
void ExpectListsMatchEntries(const SpikeScheduler& scheduler) {
    for (std::size_t slot = 0; slot < SpikeScheduler::kSlots; ++slot) {
        const SpikeScheduler::SlotView view = scheduler.View(slot);
        // The list is sorted because only its content is checked, while `nonzero` is built in
        // ascending axon order.
        std::vector<uint16_t> listed(view.active_axons, view.active_axons + view.active_count);
        std::sort(listed.begin(), listed.end());
        std::vector<uint16_t> nonzero;
        for (uint16_t axon = 0; axon < SpikeScheduler::kAxons; ++axon) {
            if (view.entries[axon] != 0) nonzero.push_back(axon);
        }
        // An ASSERT here only returns from this helper, so callers must test HasFatalFailure
        // themselves.
        ASSERT_EQ(listed, nonzero) << "slot " << slot;
    }
}

TEST(SpikeScheduler, ActiveListsFollowEveryKindOfWrite) {
    auto scheduler = std::make_unique<SpikeScheduler>();
    std::mt19937_64 engine(3);
    for (int step = 0; step < 20000; ++step) {
        // Only 64 of the axons are used, for the same reason.
        const std::size_t slot = engine() % 4;  // few slots, so that writes meet each other
        const std::size_t axon = engine() % 64;
        // Cases 0 to 2 each take a tenth of the draws, but ClearSlot then runs only once in 50 of
        // them and ClearAll once in 500. The seven default tenths write values 1 to 3, so entries
        // mostly grow.
        switch (engine() % 10) {
            case 0:
                scheduler->Set(slot, axon, 0);
                break;
            case 1:
                if (engine() % 50 == 0) scheduler->ClearSlot(slot);
                break;
            case 2:
                if (engine() % 500 == 0) scheduler->ClearAll();
                break;
            default:
                scheduler->Set(slot, axon, static_cast<uint8_t>(1 + engine() % 3));
                break;
        }
        if (step % 97 == 0) {
            ExpectListsMatchEntries(*scheduler);
            // Stops the test at the first failing check instead of repeating it for every later
            // step.
            if (HasFatalFailure()) return;
        }
    }
    ExpectListsMatchEntries(*scheduler);
}

TEST(SpikeScheduler, OverwriteKeepsOneListEntryAndClearingEmptiesTheSlot) {
    auto scheduler = std::make_unique<SpikeScheduler>();
    scheduler->Set(5, 100, 1);
    // Overwriting axon 100 must leave a single list entry, so after axon 7 the count is 2, not 3.
    scheduler->Set(5, 100, 2);
    scheduler->Set(5, 7, 3);
    EXPECT_EQ(scheduler->View(5).active_count, 2u);
    EXPECT_EQ(scheduler->Get(5, 100), 2);
    scheduler->ClearSlot(5);
    EXPECT_EQ(scheduler->View(5).active_count, 0u);
    EXPECT_EQ(scheduler->Get(5, 100), 0);
    EXPECT_EQ(scheduler->Get(5, 7), 0);
    // After ClearSlot the list starts from empty again, so one write gives a count of 1.
    scheduler->Set(5, 7, 1);
    EXPECT_EQ(scheduler->View(5).active_count, 1u);
}

}  // namespace
}  // namespace velk
