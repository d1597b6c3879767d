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
            Place me;
            if (!take_or_queue(me)) {
                me.turn.wait(lock, [&me] { return me.granted; });
            }
        }
        count_in();
    }

    // A thread's place in the queue while it waits with checks.
    class Place {
    public:
        Place() = default;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        friend class BusGuard;
        std::condition_variable turn;
        bool granted = false;
    };

    // Waits its turn at `place`, calling `check` every `interval` meanwhile (without the internal
    // mutex). When `check` throws, the thread leaves the queue (or passes the guard on, when it
    // was handed over meanwhile) and the exception propagates.
    template <class Check>
    void lock(std::chrono::milliseconds interval, Check&& check, Place& place) {
        {
            std::unique_lock lock(mutex_);
            if (!take_or_queue(place)) {
                wait_turn(lock, place, interval, check);
            }
        }
        count_in();
    }

    // For code that a `check` runs on the thread that waits at `place` (a signal handler's call on
    // that thread): it must not queue behind its own thread, so it waits for the turn of `place`,
    // calling `check` meanwhile, and then holds the guard in that place's name. It ends with
    // `unlock_to_place`, which leaves the guard to the wait at `place`; when `check` throws, the
    // place stays in the queue for that wait to settle.
    template <class Check>
    void lock_at(Place& place, std::chrono::milliseconds interval, Check&& check) {
        {
            std::unique_lock lock(mutex_);
            while (!place.granted) {
                if (!place.turn.wait_for(lock, interval, [&place] { return place.granted; })) {
                    lock.unlock();
                    check();
                    lock.lock();
                }
            }
        }
        count_in();
    }

    void unlock_to_place() { census_.held.fetch_sub(1); }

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
    // With `mutex_` held: takes the guard when it is free and nobody waits (true), or queues
    // `place` (false).
    bool take_or_queue(Place& place) {
        if (!held_ && queue_.empty()) {
            held_ = true;
            return true;
        }
        queue_.push_back(&place);
        waiting_.store(static_cast<int>(queue_.size()), std::memory_order_release);
        return false;
    }

    template <class Check>
    void wait_turn(std::unique_lock<std::mutex>& lock, Place& me,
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
        Place* const next = queue_.front();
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
    std::deque<Place*> queue_;
    bool held_ = false;
    // The length of `queue_`, read by the holder without the mutex.
    std::atomic<int> waiting_{0};
};

}  // namespace ryn::python_framework
