/*
 * Tests of Backend's run loop, device selection and bus setup, and of Device. CountingBackend
 * counts _init and _step calls and runs hooks that may throw, stop the run or check for
 * interruption; the tests drive start with no predicate, a run predicate, or pre-step and
 * post-step predicates, stop runs from other threads at set or seeded random moments, and then
 * check the running flag, the step counter, whether the next start initialises again and the log
 * lines held by LogCapture. returns_in_time keeps a lost stop from hanging the suite. Devices come
 * from a fixed list of three.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <ryn/core/backend.h>
#include <ryn/core/device.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "messaging_test_support.h"

namespace ryn::core {
namespace {

using messaging::SpikeMessage;
using testing::fixed_uid;
using testing::spike;
using testing::text;

// A device whose identifier the test chooses, written straight into the base's uid_ field; type,
// name and power are constants.
class FixedDevice : public Device {
public:
    explicit FixedDevice(const UID& uid) { base_.uid_ = uid; }
    DeviceType get_type() const override { return DeviceType::NPU; }
    const std::string get_name() const override { return "fixed"; }
    float get_power() const override { return 1.5f; }
};

// The devices every CountingBackend offers, in this order; selection results and log lines are
// compared with it.
const std::vector<UID> offered_devices{fixed_uid(0x10), fixed_uid(0x20), fixed_uid(0x30)};

// Counts `_init` and `_step` calls; each may run a hook, which may throw.
class CountingBackend : public Backend {
public:
    CountingBackend() = default;
    // A null pointer here, or a moved-from bus in the next constructor, makes Backend throw
    // std::invalid_argument, as SharedAndMovedBuses checks.
    explicit CountingBackend(std::shared_ptr<MessageBus> bus) : Backend(std::move(bus)) {}
    explicit CountingBackend(MessageBus&& bus) : Backend(std::move(bus)) {}

    bool plasticity_supported() const override { return false; }
    std::vector<std::string> get_supported_neurons() const override { return {}; }
    std::vector<std::string> get_supported_synapses() const override { return {}; }
    std::vector<std::size_t> get_supported_population_indexes() const override { return {}; }
    std::vector<std::size_t> get_supported_projection_indexes() const override { return {}; }
    void load_all_projections(const std::vector<AllProjectionsVariant>&) override {}
    void load_all_populations(const std::vector<AllPopulationsVariant>&) override {}
    void remove_projections(const std::vector<UID>&) override {}
    void remove_populations(const std::vector<UID>&) override {}
    // Builds new device objects on every call, so each selection gets objects of its own.
    std::vector<std::unique_ptr<Device>> get_devices() const override {
        std::vector<std::unique_ptr<Device>> devices;
        for (const auto& uid : offered_devices) {
            devices.push_back(std::make_unique<FixedDevice>(uid));
        }
        return devices;
    }
    void stop_learning() override {}
    void start_learning() override {}
    // The count goes up before the hook runs, so a throwing hook still counts: one failed and one
    // good initialisation make 2.
    void _init() override {
        ++init_calls;
        if (on_init) on_init();
    }
    void _step() override {
        ++step_calls;
        // Kept so that a test can check that the value gad_step returns matches get_step() after
        // the run, 3 after three steps.
        last_advanced_step = gad_step();
        if (on_step) on_step(*this);
    }
    DataRanges get_network_data() const override { return {}; }
    // Where a long `_init` (a placement) would look whether to go on.
    void interruption_point() const { check_interruption(); }

    // Atomic because stopper and watcher threads read these while the run thread increments them.
    std::atomic<int> init_calls{0};
    std::atomic<int> step_calls{0};
    // Not atomic: it is read only after start has returned.
    Step last_advanced_step = 0;
    std::function<void()> on_init;
    std::function<void(CountingBackend&)> on_step;
};

// A hook that stops the run after `steps` steps.
std::function<void(CountingBackend&)> stop_after(int steps) {
    // Fires only on equality, once: in the exception cases a run that already made 2 steps gets
    // stop_after(3) and stops on its next step.
    return [steps](CountingBackend& backend) {
        if (backend.step_calls == steps) backend.stop();
    };
}

std::string lines(const std::vector<std::string>& texts) {
    // One newline after each line, matching what the "%l %v" capture pattern writes per message.
    std::string joined;
    for (const auto& line : texts) joined += line + "\n";
    return joined;
}

TEST(BackendRunLoop, PredicateEndingTheRunLeavesItRunningSoTheNextStartSkipsStartUp) {
    CountingBackend backend;
    const std::string uid = text(backend.get_uid());
    testing::LogCapture log;
    // The predicate is asked with the step before each step; false at step 0 ends the loop with no
    // step, yet the backend stays running.
    backend.start([](Step) { return false; });
    EXPECT_EQ(backend.init_calls, 1);
    EXPECT_EQ(backend.step_calls, 0);
    EXPECT_TRUE(backend.running());
    EXPECT_EQ(log.text(),
              lines({"info Starting backend " + uid + "...", "info Backend " + uid + " stopped."}));

    backend.on_step = stop_after(3);
    // Still running, so this start skips _init and the "Starting" line; only the stop() from the
    // hook adds "Stopping".
    backend.start();
    EXPECT_EQ(backend.init_calls, 1);
    EXPECT_EQ(backend.step_calls, 3);
    // Three steps take the counter from 0 to 3.
    EXPECT_EQ(backend.get_step(), 3u);
    EXPECT_EQ(backend.last_advanced_step, 3u);
    EXPECT_FALSE(backend.running());
    EXPECT_EQ(log.text(),
              lines({"info Starting backend " + uid + "...", "info Backend " + uid + " stopped.",
                     "info Stopping backend " + uid + "...", "info Backend " + uid + " stopped."}));
}

TEST(BackendRunLoop, PredicatesSeeTheStepCounterBeforeAndAfterEachStep) {
    struct Case {
        const char* name;
        std::function<void(CountingBackend&, std::vector<Step>&, std::vector<Step>&)> run;
        int steps;
        std::vector<Step> seen_before;
        std::vector<Step> seen_after;
    };
    const std::vector<Case> cases{
        {"run predicate",
         [](CountingBackend& b, auto& before, auto&) {
             // Called with 0, 1, 2 and 3; true for the first three, so three steps run and the
             // fourth call ends the loop.
             b.start([&](Step s) {
                 before.push_back(s);
                 return s < 3;
             });
         },
         3,
         {0, 1, 2, 3},
         {}},
        {"post step false after the first step",
         [](CountingBackend& b, auto& before, auto& after) {
             // With two predicates the first is asked before each step and the second after it;
             // the post-step one sees 1 after the first step and ends the run.
             b.start(
                 [&](Step s) {
                     before.push_back(s);
                     return true;
                 },
                 [&](Step s) {
                     after.push_back(s);
                     return false;
                 });
         },
         1,
         {0},
         {1}},
        {"pre step false at once",
         [](CountingBackend& b, auto& before, auto&) {
             // An empty post-step predicate is accepted in the two-predicate form, unlike an empty
             // run predicate.
             b.start(
                 [&](Step s) {
                     before.push_back(s);
                     return false;
                 },
                 Backend::RunPredicate{});
         },
         0,
         {0},
         {}},
        {"empty pre step",
         [](CountingBackend& b, auto&, auto& after) {
             // An empty pre-step predicate is skipped; the post-step one sees 1 and then 2, and
             // false at 2 leaves two steps.
             b.start(Backend::RunPredicate{}, [&](Step s) {
                 after.push_back(s);
                 return s < 2;
             });
         },
         2,
         {},
         {1, 2}},
    };
    for (const auto& [name, run, steps, seen_before, seen_after] : cases) {
        CountingBackend backend;
        std::vector<Step> before;
        std::vector<Step> after;
        run(backend, before, after);
        EXPECT_EQ(backend.step_calls, steps) << name;
        EXPECT_EQ(before, seen_before) << name;
        EXPECT_EQ(after, seen_after) << name;
        // Ending through a predicate never clears the running flag; only stop(), an exception or
        // _uninit do.
        EXPECT_TRUE(backend.running()) << name;
        EXPECT_EQ(backend.init_calls, 1) << name;
    }
}

TEST(BackendRunLoop, ExceptionsInTheLoopClearTheRunningFlagAndPropagate) {
    struct Case {
        const char* name;
        std::function<void(CountingBackend&)> run;
        int steps;
    };
    // Throws on the second step, after the counter was raised, so two steps count.
    const auto throw_in_step = [](CountingBackend& b) {
        b.on_step = [](CountingBackend& backend) {
            if (backend.step_calls == 2) throw std::runtime_error("step failed");
        };
        b.start();
    };
    const std::vector<Case> cases{
        {"step", throw_in_step, 2},
        {"run predicate",
         [](CountingBackend& b) {
             // False at 0 never comes: the predicate lets one step run, then throws when asked
             // with 1.
             b.start([](Step s) -> bool {
                 if (s == 1) throw std::runtime_error("predicate failed");
                 return true;
             });
         },
         1},
        {"pre step",
         [](CountingBackend& b) {
             // The pre-step predicate throws before the first step, leaving no steps.
             b.start([](Step) -> bool { throw std::runtime_error("pre step failed"); }, {});
         },
         0},
        {"post step",
         [](CountingBackend& b) {
             // The post-step predicate throws after the first step, so one step counts.
             b.start({}, [](Step) -> bool { throw std::runtime_error("post step failed"); });
         },
         1},
    };
    for (const auto& [name, run, steps] : cases) {
        CountingBackend backend;
        testing::LogCapture log;
        EXPECT_THROW(run(backend), std::runtime_error) << name;
        EXPECT_FALSE(backend.running()) << name;
        EXPECT_EQ(backend.step_calls, steps) << name;
        // An exception skips the "stopped." line that a normal end writes.
        EXPECT_EQ(log.text().find("stopped."), std::string::npos) << name;
        // Initialisation stays done: the next start steps at once.
        backend.on_step = stop_after(steps + 1);
        backend.start();
        EXPECT_EQ(backend.init_calls, 1) << name;
    }
}

TEST(BackendRunLoop, EmptyRunPredicateIsABadFunctionCall) {
    CountingBackend backend;
    // The empty run predicate is called without a check, so std::bad_function_call comes only
    // after _init ran; that initialisation stays done for the next start.
    EXPECT_THROW(backend.start(Backend::RunPredicate{}), std::bad_function_call);
    EXPECT_FALSE(backend.running());
    EXPECT_EQ(backend.init_calls, 1);
    backend.start([](Step) { return false; });
    EXPECT_EQ(backend.init_calls, 1);
}

// A throwing _init leaves the backend not running with no steps, and the next start calls _init
// again: 2 calls in all.
TEST(BackendRunLoop, FailedInitialisationIsRetriedByTheNextStart) {
    CountingBackend backend;
    backend.on_init = [] { throw std::runtime_error("init failed"); };
    EXPECT_THROW(backend.start(), std::runtime_error);
    EXPECT_FALSE(backend.running());
    EXPECT_EQ(backend.step_calls, 0);
    // Clearing the hook leaves _init only counting.
    backend.on_init = nullptr;
    backend.start([](Step) { return false; });
    EXPECT_EQ(backend.init_calls, 2);
}

TEST(BackendRunLoop, UninitMakesTheNextStartInitialiseAgain) {
    CountingBackend backend;
    // _uninit before any start is harmless; after a start it clears the running flag and makes the
    // next start initialise again.
    backend._uninit();
    backend.start([](Step) { return false; });
    EXPECT_TRUE(backend.running());
    backend._uninit();
    EXPECT_FALSE(backend.running());
    backend.start([](Step) { return false; });
    EXPECT_EQ(backend.init_calls, 2);
}

TEST(BackendRunLoop, StopFromAnotherThreadEndsEveryLoopForm) {
    const std::vector<std::function<void(CountingBackend&)>> forms{
        [](CountingBackend& b) { b.start(); },
        [](CountingBackend& b) { b.start([](Step) { return true; }); },
        [](CountingBackend& b) { b.start(Backend::RunPredicate{}, Backend::RunPredicate{}); },
    };
    for (std::size_t form = 0; form < forms.size(); ++form) {
        CountingBackend backend;
        // Waits for 100 steps so that the stop lands during the loop rather than before start,
        // where it would do nothing.
        std::thread stopper([&backend] {
            while (backend.step_calls < 100) std::this_thread::yield();
            backend.stop();
        });
        forms[form](backend);
        stopper.join();
        EXPECT_FALSE(backend.running()) << form;
        // Greater or equal, as the run may go on for a few steps after the stopper sees 100.
        EXPECT_GE(backend.step_calls, 100) << form;
    }
}

// A thread that shows a run's progress reads the counter while the run advances it.
TEST(BackendRunLoop, AnotherThreadReadsTheStepCounterOfARun) {
    CountingBackend backend;
    // Reads get_step() while the run thread advances it, then stops the run at 1000 or more.
    std::thread watcher([&backend] {
        while (backend.get_step() < 1000) std::this_thread::yield();
        backend.stop();
    });
    backend.start();
    watcher.join();
    EXPECT_GE(backend.get_step(), 1000u);
}

// Runs `run` (a start of `backend`) on a thread, and tells whether it returned within ten seconds;
// one that did not is then stopped again and again until it returns.
bool returns_in_time(Backend& backend, const std::function<void()>& run) {
    // Atomic since the runner thread writes it while this thread polls it.
    std::atomic<bool> returned = false;
    std::thread runner([&] {
        run();
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 100 microseconds until the run returns or ten seconds have passed.
    while (!returned && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Fixed before the repeated stops, so a run ended only by those still counts as late.
    const bool in_time = returned;
    while (!returned) backend.stop();
    // The repeated stops let the runner finish, so the join returns and a lost stop fails the test
    // rather than hanging it.
    runner.join();
    return in_time;
}

// A stop() from another thread once start() was called ends that start before its first step,
// whether it comes while the start initialises or while it waits to begin (announced): an
// initialisation that looks for interruptions is abandoned, and the next start makes it again.
TEST(BackendRunLoop, AStopAfterTheStartBeganEndsItBeforeItsFirstStep) {
    struct Case {
        const char* name;
        bool init_looks_for_interruptions;
        int init_calls_by_the_next_start;
    };
    const std::vector<Case> cases{
        {"initialisation that looks for interruptions", true, 2},
        {"initialisation that does not look", false, 1},
    };
    for (const auto& [name, looks, init_calls_after] : cases) {
        CountingBackend backend;
        std::atomic<bool> in_init = false;
        std::atomic<bool> stopped = false;
        // The hook tells the stopper it is inside _init, then waits until stop() has returned, so
        // the stop surely falls inside the initialisation.
        backend.on_init = [&] {
            in_init = true;
            while (!stopped) std::this_thread::yield();
            // With the check the initialisation is abandoned and redone by the next start (2
            // calls); without it, it completes and counts once, yet the start still returns before
            // stepping.
            if (looks) backend.interruption_point();
        };
        std::thread stopper([&] {
            while (!in_init) std::this_thread::yield();
            backend.stop();
            stopped = true;
        });
        // Run through returns_in_time, so a start that misses the stop fails after ten seconds
        // instead of hanging.
        EXPECT_TRUE(returns_in_time(backend, [&] { backend.start(); })) << name;
        stopper.join();
        EXPECT_EQ(backend.step_calls, 0) << name;
        EXPECT_FALSE(backend.running()) << name;
        backend.on_init = nullptr;
        // Two steps here show that the backend still works after the stopped start.
        backend.start([](Step step) { return step < 2; });
        EXPECT_EQ(backend.step_calls, 2) << name;
        EXPECT_EQ(backend.init_calls, init_calls_after) << name;
    }
}

TEST(BackendRunLoop, AStopAfterAnAnnouncedStartEndsItWithoutInitialising) {
    CountingBackend backend;
    const std::string uid = text(backend.get_uid());
    testing::LogCapture log;
    // After announce_start a stop() counts as stopping a run: it logs both lines, and the next
    // start returns without _init or a step.
    backend.announce_start();
    backend.stop();
    backend.start();
    EXPECT_EQ(backend.init_calls, 0);
    EXPECT_EQ(backend.step_calls, 0);
    EXPECT_FALSE(backend.running());
    EXPECT_EQ(log.text(),
              lines({"info Stopping backend " + uid + "...", "info Backend " + uid + " stopped."}));
    // A withdrawn announcement leaves no start: a stop before the next one does nothing.
    backend.announce_start();
    backend.withdraw_start();
    backend.stop();
    backend.start([](Step step) { return step < 2; });
    EXPECT_EQ(backend.step_calls, 2);
}

// Stops at seeded random moments around the start of a run: before start() was called (the stop
// does nothing, so the run steps until a second one), while it initialises, or after its first
// steps. A stop after start() was called always ends the run, with at most the step under way.
TEST(BackendRunLoop, StopsAtRandomMomentsAroundTheStartEndEveryRunThatBegan) {
    // A fixed seed makes the 300 rounds reproducible.
    std::mt19937 random(20261214);
    for (int round = 0; round < 300; ++round) {
        CountingBackend backend;
        // The stop comes 0 to 399 microseconds in and initialisation takes 0 to 199, so rounds
        // stop before, during or after _init.
        const auto stop_after = std::chrono::microseconds(random() % 400);
        const auto init_time = std::chrono::microseconds(random() % 200);
        std::atomic<bool> start_called = false;
        std::atomic<bool> stop_returned = false;
        std::atomic<bool> run_returned = false;
        std::atomic<int> steps_after_stop = 0;
        // The initialisation polls for interruption all through its time, so a stop during it can
        // end it at once.
        backend.on_init = [&] {
            const auto end = std::chrono::steady_clock::now() + init_time;
            while (std::chrono::steady_clock::now() < end) backend.interruption_point();
        };
        backend.on_step = [&](CountingBackend&) {
            // Counts steps that begin after stop() returned; at most the step under way may
            // follow.
            if (stop_returned) ++steps_after_stop;
        };
        bool stopped_after_start_call = false;
        std::thread stopper([&] {
            std::this_thread::sleep_for(stop_after);
            // Read before the stop: if start had not been called yet, this stop may do nothing.
            stopped_after_start_call = start_called;
            backend.stop();
            stop_returned = true;
            // In that case it waits for the first step or the run's end, then stops again so that
            // the run can finish.
            if (!stopped_after_start_call) {
                while (backend.step_calls == 0 && !run_returned) std::this_thread::yield();
                backend.stop();
            }
        });
        const bool returned = returns_in_time(backend, [&] {
            start_called = true;
            backend.start();
            run_returned = true;
        });
        stopper.join();
        // ASSERT ends the test at once, as a lost stop makes the later checks meaningless.
        ASSERT_TRUE(returned) << "round " << round << ": the stop was lost";
        if (stopped_after_start_call) {
            EXPECT_LE(steps_after_stop, 1) << "round " << round;
        }
        EXPECT_FALSE(backend.running()) << "round " << round;
    }
}

TEST(Backend, StopWhenNotRunningWritesNothing) {
    CountingBackend backend;
    testing::LogCapture log;
    // No log lines, since there was no run to stop.
    backend.stop();
    EXPECT_EQ(log.text(), "");
}

TEST(Backend, DestructionStopsARunningBackendFirst) {
    for (const bool running : {true, false}) {
        auto backend = std::make_unique<CountingBackend>();
        const std::string uid = text(backend->get_uid());
        // Ended by the predicate, the backend is left running.
        if (running) backend->start([](Step) { return false; });
        testing::LogCapture log;
        // Destroying a running backend logs "Stopping" and then "unloaded" with no "stopped."
        // line; one never started logs only "unloaded".
        backend.reset();
        const std::string unloaded = "info Backend " + uid + " unloaded.\n";
        EXPECT_EQ(log.text(),
                  running ? "info Stopping backend " + uid + "...\n" + unloaded : unloaded);
    }
}

TEST(BackendDevices, SelectDevicesTable) {
    struct Case {
        const char* name;
        std::vector<std::set<UID>> earlier_selections;
        std::set<UID> uids;
        bool throws;
        std::vector<UID> selected;
    };
    const UID unknown = fixed_uid(0x99);
    const std::vector<Case> cases{
        {"two of three",
         {},
         {offered_devices[2], offered_devices[0]},
         false,
         {offered_devices[0], offered_devices[2]}},
        {"one unknown", {}, {offered_devices[1], unknown}, true, {offered_devices[1]}},
        {"nothing asked", {}, {}, false, {}},
        {"appends to earlier",
         {{offered_devices[0]}},
         {offered_devices[1]},
         false,
         {offered_devices[0], offered_devices[1]}},
        // Earlier selections do not make up for a UID that this call did not find.
        {"earlier do not count", {{offered_devices[0]}}, {unknown}, true, {offered_devices[0]}},
    };
    for (const auto& [name, earlier, uids, throws, selected] : cases) {
        CountingBackend backend;
        // Earlier selections run first on the same backend and stay in front of this call's
        // devices.
        for (const auto& selection : earlier) backend.select_devices(selection);
        if (throws) {
            try {
                backend.select_devices(uids);
                ADD_FAILURE() << name << ": no error";
            } catch (const std::logic_error& error) {
                // The message is checked word for word.
                EXPECT_STREQ(error.what(), "Not all devices were selected.") << name;
            }
        } else {
            backend.select_devices(uids);
        }
        std::vector<UID> current;
        for (const auto& device : backend.get_current_devices())
            current.push_back(device->get_uid());
        EXPECT_EQ(current, selected) << name;
    }
}

TEST(BackendDevices, SelectDevicesLogsEveryDevice) {
    CountingBackend backend;
    testing::LogCapture log;
    backend.select_devices({offered_devices[0], offered_devices[2]});
    const auto uid = [](int i) { return text(offered_devices[i]); };
    // Every offered device is tried in offered order: debug on the try, info when selected, trace
    // when not.
    EXPECT_EQ(log.text(), lines({"debug Trying UID " + uid(0) + "...",
                                 "info Device with UID " + uid(0) + " was selected.",
                                 "debug Trying UID " + uid(1) + "...",
                                 "trace Device with UID " + uid(1) + " was not selected.",
                                 "debug Trying UID " + uid(2) + "...",
                                 "info Device with UID " + uid(2) + " was selected."}));
}

TEST(BackendDevices, SelectDeviceReplacesTheSelection) {
    CountingBackend backend;
    backend.select_devices({offered_devices[0], offered_devices[1]});
    testing::LogCapture log;
    // Only the new device's line is logged; it replaces the whole earlier selection.
    backend.select_device(std::make_unique<FixedDevice>(fixed_uid(0x77)));
    ASSERT_EQ(backend.get_current_devices().size(), 1u);
    EXPECT_EQ(backend.get_current_devices()[0]->get_uid(), fixed_uid(0x77));
    EXPECT_EQ(log.text(), "info Device with UID " + text(fixed_uid(0x77)) + " was selected.\n");
    // A null device throws std::invalid_argument and leaves the current selection as it was.
    EXPECT_THROW(backend.select_device(nullptr), std::invalid_argument);
    EXPECT_EQ(backend.get_current_devices().size(), 1u);
}

TEST(BackendConstruction, BusEndpointAndStepCounter) {
    CountingBackend backend;
    EXPECT_EQ(backend.get_step(), 0u);
    EXPECT_FALSE(backend.running());
    EXPECT_TRUE(backend.get_tags().empty());
    // The default bus is the in-process one: it delivers only to endpoints that want the sender.
    auto channel = backend.get_message_bus().create_endpoint();
    // The reference returned is the same object the endpoint finds for that receiver.
    auto& subscription = backend.subscribe<SpikeMessage>(fixed_uid(1), {fixed_uid(2)});
    EXPECT_EQ(&subscription,
              backend.get_message_endpoint().find_subscription<SpikeMessage>(fixed_uid(1)));
    channel.send_message(spike(fixed_uid(2), 1));
    // Sender 3 has no subscription, so this message is not delivered.
    channel.send_message(spike(fixed_uid(3), 1));
    // Both sent messages are counted as routed, yet the endpoint receives only the one from sender
    // 2.
    EXPECT_EQ(backend.get_message_bus().route_messages(), 2u);
    EXPECT_EQ(backend.get_message_endpoint().receive_all_messages(std::chrono::milliseconds(0)),
              1u);
}

TEST(BackendConstruction, SharedAndMovedBuses) {
    auto bus = MessageBus::construct_zmq_bus();
    CountingBackend sharing(bus);
    EXPECT_EQ(&sharing.get_message_bus(), bus.get());
    auto channel = bus->create_endpoint();
    channel.send_message(spike(fixed_uid(2), 1));
    // On this bus one sent message makes route_messages return 2; the backend's endpoint still
    // receives 1.
    EXPECT_EQ(bus->route_messages(), 2u);
    EXPECT_EQ(sharing.get_message_endpoint().receive_all_messages(std::chrono::milliseconds(0)),
              1u);

    auto moved_from = MessageBus::construct_cpu_bus();
    // The backend takes the bus over; a second move from the same object throws
    // std::invalid_argument, as does a null shared pointer.
    CountingBackend taking(std::move(*moved_from));
    EXPECT_EQ(taking.get_message_bus().route_messages(), 0u);
    EXPECT_THROW(CountingBackend(std::move(*moved_from)), std::invalid_argument);
    EXPECT_THROW(CountingBackend(std::shared_ptr<MessageBus>{}), std::invalid_argument);
}

TEST(BackendConstruction, DefaultConstructorSetsTheLogLevelToTrace) {
    // The global level is saved and restored, as the default constructor sets it to trace for the
    // whole process.
    const auto previous = spdlog::get_level();
    spdlog::set_level(spdlog::level::info);
    { CountingBackend backend; }
    EXPECT_EQ(spdlog::get_level(), spdlog::level::trace);
    spdlog::set_level(previous);
}

TEST(Device, IdentityAndTags) {
    const FixedDevice device(fixed_uid(5));
    EXPECT_EQ(device.get_uid(), fixed_uid(5));
    FixedDevice tagged(fixed_uid(6));
    // operator[] inserts the name and stores an int in its std::any, making the tags non-empty.
    tagged.get_tags()["power"] = 2;
    EXPECT_FALSE(tagged.get_tags().empty());
    // The enum values are checked as fixed numbers: CPU 0, GPU 1, NPU 2.
    EXPECT_EQ(static_cast<int>(DeviceType::CPU), 0);
    EXPECT_EQ(static_cast<int>(DeviceType::GPU), 1);
    EXPECT_EQ(static_cast<int>(DeviceType::NPU), 2);
}

}  // namespace
}  // namespace ryn::core
