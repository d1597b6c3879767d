#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/bus_guard.h"

namespace ryn::python_framework {
namespace {

using namespace std::chrono_literals;

template <class Condition>
void wait_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a thread did not get there";
        std::this_thread::sleep_for(100us);
    }
}

// The threads of a test that take one guard in turn and write down the order in which they got
// it. A thread's check (called while it waits) tells when it has queued, and can make it give up.
class Takers {
public:
    explicit Takers(BusGuard& guard) : guard_(guard) {}
    ~Takers() {
        for (auto& thread : threads_) {
            thread.join();
        }
    }

    // A thread that queues for the guard; returns once it waits. `check` runs at each look while
    // it waits, after the first.
    void queue(
        int number, std::function<void()> check = [] {}) {
        auto queued = std::make_shared<std::atomic<bool>>(false);
        threads_.emplace_back([this, number, queued, check = std::move(check)] {
            try {
                BusGuard::Place place;
                guard_.lock(
                    1ms,
                    [&] {
                        if (queued->exchange(true)) {
                            check();
                        }
                    },
                    place);
            } catch (const std::runtime_error&) {
                took(-number);
                return;
            }
            took(number);
            guard_.unlock();
        });
        wait_until([&] { return queued->load(); });
    }

    void took(int number) {
        const std::lock_guard lock(mutex_);
        order_.push_back(number);
    }

    std::vector<int> order() {
        const std::lock_guard lock(mutex_);
        return order_;
    }

    void join() {
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

private:
    BusGuard& guard_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<int> order_;
};

TEST(BusGuard, WaitingThreadsGetItFirstComeFirstServed) {
    GuardCensus census;
    BusGuard guard(census);
    Takers takers(guard);
    guard.lock();
    for (int number = 1; number <= 4; ++number) {
        takers.queue(number);
    }
    guard.unlock();
    takers.join();
    EXPECT_EQ(takers.order(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(BusGuard, AHolderThatLetsWaitingThreadsInQueuesBehindThem) {
    GuardCensus census;
    BusGuard guard(census);
    Takers takers(guard);
    guard.lock();
    // Nobody waits: the holder keeps the guard.
    guard.let_waiting_threads_in();
    takers.queue(1);
    takers.queue(2);
    guard.let_waiting_threads_in();
    takers.took(0);
    // A thread that comes now waits for the holder's next turn.
    takers.queue(3);
    guard.unlock();
    takers.join();
    EXPECT_EQ(takers.order(), (std::vector<int>{1, 2, 0, 3}));
}

TEST(BusGuard, AThreadThatGivesUpWaitingLeavesTheQueue) {
    GuardCensus census;
    BusGuard guard(census);
    Takers takers(guard);
    std::atomic<bool> give_up = false;
    guard.lock();
    takers.queue(1, [&] {
        if (give_up) {
            throw std::runtime_error("Ctrl-C");
        }
    });
    takers.queue(2);
    give_up = true;
    wait_until([&] { return takers.order() == std::vector<int>{-1}; });
    guard.unlock();
    takers.join();
    EXPECT_EQ(takers.order(), (std::vector<int>{-1, 2}));
    // Nobody holds it or waits for it any more.
    guard.lock();
    guard.unlock();
}

TEST(BusGuard, AThreadThatGivesUpAfterItWasHandedTheGuardPassesItOn) {
    GuardCensus census;
    BusGuard guard(census);
    Takers takers(guard);
    std::atomic<bool> in_check = false;
    std::atomic<bool> handed_over = false;
    guard.lock();
    takers.queue(1, [&] {
        in_check = true;
        wait_until([&] { return handed_over.load(); });
        throw std::runtime_error("Ctrl-C");
    });
    takers.queue(2);
    wait_until([&] { return in_check.load(); });
    // Thread 1 is first in the queue, so the guard goes to it while it runs its check.
    guard.unlock();
    handed_over = true;
    takers.join();
    // Thread 1 passes the guard on before it writes down that it gave up.
    EXPECT_THAT(takers.order(), testing::UnorderedElementsAre(-1, 2));
    guard.lock();
    guard.unlock();
}

// A call that a waiting thread's check makes (a signal handler's, in the Python modules) takes the
// guard at that thread's place in the queue: it neither queues behind its own thread nor jumps
// ahead of the threads before it, and the wait it interrupted then gets the guard.
TEST(BusGuard, ACallFromTheCheckOfAWaitingThreadIsServedAtItsPlace) {
    GuardCensus census;
    BusGuard guard(census);
    Takers takers(guard);
    guard.lock();
    takers.queue(1);
    std::atomic<bool> in_check = false;
    std::thread waiting([&] {
        BusGuard::Place place;
        bool nested = false;
        guard.lock(
            1ms,
            [&] {
                if (std::exchange(nested, true)) return;
                in_check = true;
                guard.lock_at(place, 1ms, [] {});
                takers.took(20);
                guard.unlock_to_place();
            },
            place);
        takers.took(2);
        guard.unlock();
    });
    wait_until([&] { return in_check.load(); });
    takers.queue(3);
    EXPECT_EQ(census.held, 1);
    guard.unlock();
    waiting.join();
    takers.join();
    EXPECT_EQ(takers.order(), (std::vector<int>{1, 20, 2, 3}));
    EXPECT_EQ(census.held, 0);
}

TEST(BusGuard, TheCensusCountsHoldersAndStopsThoseThatComeAfterTheExitBegan) {
    GuardCensus census;
    BusGuard guard(census);
    guard.lock();
    EXPECT_EQ(census.held, 1);
    auto got_it = std::make_shared<std::atomic<bool>>(false);
    auto waiting = std::make_shared<std::atomic<bool>>(false);
    // Never returns: it gets the guard after the exit began.
    std::thread([&guard, got_it, waiting] {
        BusGuard::Place place;
        guard.lock(
            1ms, [&] { *waiting = true; }, place);
        *got_it = true;
    }).detach();
    wait_until([&] { return waiting->load(); });
    census.exiting = true;
    guard.unlock();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(*got_it);
    EXPECT_EQ(census.held, 0);
}

}  // namespace
}  // namespace ryn::python_framework
