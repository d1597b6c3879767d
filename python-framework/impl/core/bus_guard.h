#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ryn::python_framework {

// What the guards of one interpreter know together: how many are held, and whether the process
// is exiting. A thread holds a guard while it runs C++ code on a bus without the interpreter
// lock, so at exit, once no guard is held, no such thread can touch what the process is about
// to destroy: a thread that gets a guard after the exit began waits for good.
struct GuardCensus {
    std::atomic<bool> exiting{false};
    std::atomic<int> held{0};
};

// The one lock of a message bus, for the Python threads that use the bus and the run that steps
// on it: taken first come, first served. An unlock hands the guard straight to the thread that
// waited longest, so a thread that unlocks and locks again queues behind every thread that was
// waiting, and busy callers cannot starve a run, nor a run its callers.
class BusGuard {
public:
    explicit BusGuard(GuardCensus& census) : census_(census) {}
    BusGuard(const BusGuard&) = delete;
    BusGuard& operator=(const BusGuard&) = delete;

    void lock() {
        {
            std::unique_lock lock(mutex_);
            Waiter me;
            if (!take_or_queue(me)) {
                me.turn.wait(lock, [&me] { return me.granted; });
            }
        }
        count_in();
    }

    // Waits its turn, calling `check` every `interval` meanwhile (without the internal mutex).
    // When `check` throws, the thread leaves the queue (or passes the guard on, when it was
    // handed over meanwhile) and the exception propagates.
    template <class Check>
    void lock(std::chrono::milliseconds interval, Check&& check) {
        {
            std::unique_lock lock(mutex_);
            Waiter me;
            if (!take_or_queue(me)) {
                wait_turn(lock, me, interval, check);
            }
        }
        count_in();
    }

    void unlock() {
        census_.held.fetch_sub(1);
        const std::lock_guard lock(mutex_);
        hand_over();
    }

    // For the holder at a point where it may let others in (a run between two steps): when
    // threads wait, they go first and the holder queues behind them. One atomic load otherwise.
    void let_waiting_threads_in() {
        if (waiting_.load(std::memory_order_acquire) != 0 ||
            census_.exiting.load(std::memory_order_acquire)) {
            unlock();
            lock();
        }
    }

private:
    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };

    // With `mutex_` held: takes the guard when it is free and nobody waits (true), or queues
    // `waiter` (false).
    bool take_or_queue(Waiter& waiter) {
        if (!held_ && queue_.empty()) {
            held_ = true;
            return true;
        }
        queue_.push_back(&waiter);
        waiting_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        return false;
    }

    template <class Check>
    void wait_turn(std::unique_lock<std::mutex>& lock, Waiter& me,
                   std::chrono::milliseconds interval, Check& check) {
        try {
            while (!me.granted) {
                if (!me.turn.wait_for(lock, interval, [&me] { return me.granted; })) {
                    lock.unlock();
                    check();
                    lock.lock();
                }
            }
        } catch (...) {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            if (me.granted) {
                hand_over();
            } else {
                std::erase(queue_, &me);
                waiting_.store(static_cast<int>(queue_.size()), std::memory_order_release);
            }
            throw;
        }
    }

    // With `mutex_` held, by the thread that holds the guard.
    void hand_over() {
        if (queue_.empty()) {
            held_ = false;
            return;
        }
        Waiter* const next = queue_.front();
        queue_.pop_front();
        waiting_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        next->granted = true;
        // Notified under the mutex: the waiter's record lives on its stack until it sees the grant.
        next->turn.notify_one();
    }

    // The calling thread has just got the guard. Counted before the look at `exiting` (both in
    // one total order with the exit's own store and count), so that an exit either sees the
    // guard held or this thread sees the exit.
    void count_in() {
        census_.held.fetch_add(1);
        if (census_.exiting.load()) {
            census_.held.fetch_sub(1);
            // The process ends without this thread: it keeps the guard and waits for good.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
    }

    GuardCensus& census_;
    std::mutex mutex_;
    std::deque<Waiter*> queue_;
    bool held_ = false;
    // The length of `queue_`, read by the holder without the mutex.
    std::atomic<int> waiting_{0};
};

}  // namespace ryn::python_framework
