/*
 * Exercises the ZeroMQ-backed bus, where endpoints send frames to the bus, route_messages collects
 * and republishes them, and each endpoint existing at routing time receives every republished
 * message, with subscriptions applied only when unloading. Helpers reach below the public API
 * through an endpoint's transport and the bounded retry function, count process file descriptors
 * through /proc, and run routing on a second thread or in forked children, so that a hang or
 * descriptor exhaustion cannot stop the test process. Each routed message counts as two routing
 * steps, which most expected counts rely on.
 */
#include <gtest/gtest.h>
#include <ryn/core/message_bus.h>

#include <malloc.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../impl/message_bus_zmq_impl/bounded_retry.h"
#include "../impl/message_bus_zmq_impl/message_bus_zmq_impl.h"
#include "../impl/message_bus_zmq_impl/message_endpoint_zmq_impl.h"
#include "log_capture.h"
#include "messaging_test_support.h"

namespace ryn::core {
namespace {

using messaging::SpikeMessage;
using messaging::SynapticImpactMessage;
using messaging::impl::descriptors_a_bus_needs;
using messaging::impl::MessageEndpointZMQImpl;
using testing::fixed_uid;
using testing::impact_message;
using testing::spike;

constexpr std::chrono::milliseconds no_pause{0};

const UID R = fixed_uid(0x50);
const UID A = fixed_uid(0x10);
const UID B = fixed_uid(0x20);

// Reaches an endpoint's transport, to send frames that no message would produce.
struct TransportOf : MessageEndpoint {
    // &TransportOf::impl_ names the protected member inherited from MessageEndpoint; applying it
    // with .* to any endpoint reads that endpoint's implementation, and the reference dynamic_cast
    // throws std::bad_cast if it is not the ZeroMQ one.
    static MessageEndpointZMQImpl& of(MessageEndpoint& endpoint) {
        return dynamic_cast<MessageEndpointZMQImpl&>(*(endpoint.*(&TransportOf::impl_)));
    }
};

// Raises the process-wide log level for its lifetime, for tests that log from two threads or
// make thousands of endpoints.
class QuietLog {
public:
    // previous_ is set by its default member initializer before this body runs, so it holds the
    // level in force before warn.
    QuietLog() { spdlog::set_level(spdlog::level::warn); }
    ~QuietLog() { spdlog::set_level(previous_); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    // Restored in the destructor, so any level set by the test body is overwritten on exit.
    spdlog::level::level_enum previous_ = spdlog::get_level();
};

// Only differences between two counts are used, so any descriptor the iteration itself holds
// cancels out.
std::size_t open_descriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// Calls route_messages on another thread until destroyed.
class RoutingThread {
public:
    // stop_ is declared before thread_, so it is already false when the thread starts reading it
    // through this.
    explicit RoutingThread(std::shared_ptr<MessageBus> bus)
        : thread_([this, bus = std::move(bus)] {
              // The loop re-checks stop_ only between calls, so the destructor waits for at most
              // one more routing cycle to finish.
              while (!stop_) {
                  bus->route_messages();
              }
          }) {}
    ~RoutingThread() {
        stop_ = true;
        thread_.join();
    }
    RoutingThread(const RoutingThread&) = delete;
    RoutingThread& operator=(const RoutingThread&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ZmqBusTest : public ::testing::Test {
protected:
    // Each fixture test gets its own bus and so its own socket addresses.
    std::shared_ptr<MessageBus> bus_ = MessageBus::construct_zmq_bus();
};

TEST_F(ZmqBusTest, EveryMessageCountsTwoRoutingSteps) {
    auto sender = bus_->create_endpoint();
    EXPECT_EQ(bus_->route_messages(), 0u);
    for (const std::uint64_t count : {1, 3}) {
        for (std::uint64_t i = 0; i < count; ++i) {
            sender.send_message(spike(A, i));
        }
        // One message gives 2 and three messages give 6.
        EXPECT_EQ(bus_->route_messages(), 2 * count);
    }
    EXPECT_EQ(bus_->step(), 0u);
}

TEST_F(ZmqBusTest, EveryEndpointReceivesEachMessageOnceWhateverItsSubscriptions) {
    auto sender = bus_->create_endpoint();
    auto subscribed = bus_->create_endpoint();
    auto unsubscribed = bus_->create_endpoint();
    subscribed.subscribe<SpikeMessage>(R, {A});
    sender.send_message(spike(A, 1, {2, 3}));
    sender.send_message(impact_message(B, 2));
    EXPECT_EQ(bus_->route_messages(), 4u);
    // The sender and the endpoint with no subscription each receive both messages too; on this
    // bus, filtering happens only at unload.
    EXPECT_EQ(sender.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(subscribed.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(unsubscribed.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(subscribed.receive_all_messages(no_pause), 0u);
    // Of the two received messages, only the spike from A matches R's subscription; the impact
    // from B is dropped at unload.
    EXPECT_EQ(subscribed.unload_messages<SpikeMessage>(R),
              (std::vector<SpikeMessage>{spike(A, 1, {2, 3})}));
}

TEST_F(ZmqBusTest, ReceivingWithNothingPendingReturnsAtOnce) {
    auto endpoint = bus_->create_endpoint();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(endpoint.receive_message());
    EXPECT_EQ(endpoint.receive_all_messages(std::chrono::milliseconds(10000)), 0u);
    // A 10 s wait argument must not cause a 10 s block when nothing is pending; the 5 s bound
    // allows slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ZmqBusTest, TwoBusesNeverExchangeMessages) {
    auto other_bus = MessageBus::construct_zmq_bus();
    auto here = bus_->create_endpoint();
    auto there = other_bus->create_endpoint();
    here.send_message(spike(A, 1));
    EXPECT_EQ(other_bus->route_messages(), 0u);
    EXPECT_EQ(bus_->route_messages(), 2u);
    EXPECT_EQ(there.receive_all_messages(no_pause), 0u);
    // The sender gets its own message back, while the endpoint on the other bus gets none.
    EXPECT_EQ(here.receive_all_messages(no_pause), 1u);
}

TEST_F(ZmqBusTest, AnEndpointCreatedAfterACycleMissesItsMessages) {
    auto sender = bus_->create_endpoint();
    sender.send_message(spike(A, 1));
    bus_->route_messages();
    auto late = bus_->create_endpoint();
    EXPECT_EQ(late.receive_all_messages(no_pause), 0u);
    // The message was published before late existed, so only the sender, present at routing, has
    // it.
    EXPECT_EQ(sender.receive_all_messages(no_pause), 1u);
}

TEST_F(ZmqBusTest, TenThousandSendsBetweenTwoCyclesAreAllDeliveredInOrder) {
    constexpr std::uint64_t count = 10000;
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    bus_->route_messages();
    for (std::uint64_t i = 0; i < count; ++i) {
        sender.send_message(spike(A, i, {static_cast<std::uint32_t>(i)}));
    }
    // All 10,000 are collected in a single cycle, at two steps each.
    EXPECT_EQ(bus_->route_messages(), 2 * count);
    EXPECT_EQ(receiver.receive_all_messages(no_pause), count);
    const auto messages = receiver.unload_messages<SpikeMessage>(R);
    ASSERT_EQ(messages.size(), count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // ASSERT_EQ stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(messages[i], spike(A, i, {static_cast<std::uint32_t>(i)})) << i;
    }
}

TEST_F(ZmqBusTest, EmptyFramesAreDroppedAndRoutingGoesOn) {
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    receiver.subscribe<SpikeMessage>(R, {A});
    // Sends an empty frame, which no message encoding produces.
    TransportOf::of(sender).send_zmq_message(std::vector<std::uint8_t>{});
    sender.send_message(spike(A, 1));
    {
        testing::LogCapture quiet;
        // The empty frame still counts its two steps before being dropped, and the capture keeps
        // its log lines out of the output.
        EXPECT_EQ(bus_->route_messages(), 4u);
    }
    EXPECT_EQ(receiver.receive_all_messages(no_pause), 1u);
    EXPECT_EQ(receiver.unload_messages<SpikeMessage>(R), (std::vector<SpikeMessage>{spike(A, 1)}));
}

TEST_F(ZmqBusTest, AFrameThatIsNoEnvelopeFailsTheReceiveButNotTheNextOne) {
    auto sender = bus_->create_endpoint();
    auto receiver = bus_->create_endpoint();
    TransportOf::of(sender).send_zmq_message(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7});
    sender.send_message(spike(A, 1));
    bus_->route_messages();
    testing::LogCapture quiet;
    // The 7-byte frame is routed like any other and only fails when the receiver decodes it.
    EXPECT_THROW(receiver.receive_message(), std::logic_error);
    // The failure consumed the bad frame, so the spike behind it is received next.
    EXPECT_TRUE(receiver.receive_message());
    EXPECT_FALSE(receiver.receive_message());
}

TEST(ZmqBus, DestroyingTheBusBeforeItsEndpointsDoesNotHang) {
    // The promise is shared so it outlives this test if the thread hangs after the timeout.
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::thread([finished] {
        {
            auto bus = MessageBus::construct_zmq_bus();
            auto sender = bus->create_endpoint();
            auto receiver = bus->create_endpoint();
            sender.send_message(spike(A, 1));
            bus->route_messages();
            sender.send_message(spike(A, 2));
            // The bus goes first while both endpoints still exist and the second message was never
            // routed.
            bus.reset();
        }
        // Only now are the endpoints, and with them the last share of the context, gone: the
        // next test must not build a bus while this thread still ends this one.
        finished->set_value();
    }).detach();
    // A hang fails the test after 20 s instead of blocking the whole run; the detached thread is
    // then left behind.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(ZmqBus, EndpointsOutlivingTheirBusNeitherHangNorReceive) {
    auto bus = MessageBus::construct_zmq_bus();
    auto sender = bus->create_endpoint();
    bus.reset();
    // Whether the sending socket has yet noticed that the bus's socket is gone decides between
    // a message lost like one sent to a destroyed in-process bus and a clear error.
    testing::LogCapture quiet;
    // Either outcome is accepted: the send may return with the message lost, or exhaust its
    // retries and throw.
    try {
        sender.send_message(spike(A, 1));
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Endpoint send: the socket refused 1000 attempts in a row.");
    }
    // Without a bus to route, nothing can come back.
    EXPECT_FALSE(sender.receive_message());
}

TEST(ZmqBus, ASocketThatKeepsRefusingFailsInsteadOfSpinning) {
    std::size_t refusals = 0;
    try {
        // An empty optional counts as a refusal; the third argument runs after each refused
        // attempt.
        messaging::impl::retry_until_accepted(
            "Endpoint send", [] { return std::optional<std::size_t>{}; }, [&] { ++refusals; });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Endpoint send: the socket refused 1000 attempts in a row.");
    }
    // The callback runs after every refusal including the last, so it equals the attempt limit.
    EXPECT_EQ(refusals, messaging::impl::max_socket_attempts);
    std::size_t calls = 0;
    EXPECT_EQ(messaging::impl::retry_until_accepted(
                  "Bus receive",
                  [&] {
                      // Two refusals then acceptance: the accepted value 7 is returned and the
                      // callback has run twice.
                      return ++calls < 3 ? std::optional<std::size_t>{}
                                         : std::optional<std::size_t>{7};
                  },
                  [] {}),
              std::optional<std::size_t>{7});
    EXPECT_EQ(calls, 3u);
}

TEST_F(ZmqBusTest, LogsSocketsAndRouting) {
    testing::LogCapture log;
    auto bus = MessageBus::construct_zmq_bus();
    auto endpoint = bus->create_endpoint();
    endpoint.send_message(spike(A, 1));
    bus->route_messages();
    endpoint.receive_message();
    // Matches the 8-4-4-4-12 lowercase hex text of an identifier.
    const std::string uid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
    const std::regex expected(
        "debug ZMQ message bus creating\\.\\.\\.\n"
        "debug Router socket binding to inproc://route_(" +
        uid +
        ")\\.\\.\\.\n"
        "debug Publish socket binding to inproc://publish_(" +
        uid +
        ")\\.\\.\\.\n"
        "debug Pub socket connecting to inproc://route_\\1\\.\\.\\.\n"
        "debug Sub socket connecting to inproc://publish_\\2\\.\\.\\.\n"
        "debug ZMQ message endpoint creating\\.\\.\\.\n"
        "trace Sending message from " +
        testing::text(A) +
        ", index = 0\\.\\.\\.\n"
        "(trace .*\n)*"
        "trace Packed message size: \\d+\\.\n"
        "debug Endpoint sending message\\.\\.\\.\n"
        "trace Sending \\d+ bytes\\.\\.\\.\n"
        "trace \\d+ bytes were sent\\.\n"
        "debug Message routing cycle started\\.\n"
        "debug Running poll\\(\\)\\.\\.\\.\n"
        "trace poll\\(\\) was successful, receiving data\\.\\.\\.\n"
        "trace Bus received 5 bytes\\.\n"
        "debug Running poll\\(\\)\\.\\.\\.\n"
        "trace poll\\(\\) was successful, receiving data\\.\\.\\.\n"
        "trace Bus received \\d+ bytes\\.\n"
        "debug Data was received, bus the message will be resent\\.\n"
        "trace Bus sent \\d+ bytes\\.\n"
        "debug Running poll\\(\\)\\.\\.\\.\n"
        "debug poll\\(\\) returned 0, exiting\\.\\.\\.\n"
        "debug Receiving message\\.\\.\\.\n"
        "debug Running poll\\(\\) to receive a message\\.\\.\\.\n"
        "trace poll\\(\\) was successful, receiving data\\.\\.\\.\n"
        "trace Endpoint received \\d+ bytes\\.\n"
        "(trace .*\n)*");
    // regex_match must cover the whole text, so any unexpected line outside the (trace .*\n)* gaps
    // fails the test.
    EXPECT_TRUE(std::regex_match(log.text(), expected)) << log.text();
}

TEST_F(ZmqBusTest, AnEndpointReceivesEveryMessageRoutedAfterItsCreation) {
    QuietLog quiet;
    auto sender = bus_->create_endpoint();
    // Receivers kept alive get sockets of their own; destroyed ones leave theirs to the next.
    for (const bool keep_receivers : {true, false}) {
        std::vector<MessageEndpoint> kept;
        std::size_t missed = 0;
        for (std::uint64_t i = 0; i < 200; ++i) {
            auto receiver = bus_->create_endpoint();
            receiver.subscribe<SpikeMessage>(R, {A});
            sender.send_message(spike(A, i));
            bus_->route_messages();
            receiver.receive_all_messages(no_pause);
            // Each receiver was created before the send, so missing its message, or getting any
            // other, counts as a miss.
            if (receiver.unload_messages<SpikeMessage>(R) != std::vector{spike(A, i)}) {
                ++missed;
            }
            if (keep_receivers) {
                kept.push_back(std::move(receiver));
            }
        }
        EXPECT_EQ(missed, 0u) << "receivers kept: " << keep_receivers;
    }
}

TEST(ZmqBus, AnEndpointReceivesEveryMessageSentAfterItsCreationWhileAnotherThreadRoutes) {
    QuietLog quiet;
    auto bus = MessageBus::construct_zmq_bus();
    auto sender = bus->create_endpoint();
    RoutingThread routing(bus);
    std::size_t missed = 0;
    // The loop stops at the first miss, since later iterations would add nothing.
    for (std::uint64_t i = 0; i < 100 && missed == 0; ++i) {
        auto receiver = bus->create_endpoint();
        receiver.subscribe<SpikeMessage>(R, {A});
        sender.send_message(spike(A, i));
        // Routing goes on all the time: the message arrives soon or never.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<SpikeMessage> received;
        // Polls with zero wait and yields to the routing thread until something arrives or 20 s
        // pass.
        while (received.empty() && std::chrono::steady_clock::now() < deadline) {
            receiver.receive_all_messages(no_pause);
            received = receiver.unload_messages<SpikeMessage>(R);
            std::this_thread::yield();
        }
        if (received != std::vector{spike(A, i)}) {
            ++missed;
        }
    }
    EXPECT_EQ(missed, 0u);
}

TEST_F(ZmqBusTest, AnEndpointMadeAfterAnotherWasDestroyedStartsEmpty) {
    auto sender = bus_->create_endpoint();
    {
        auto destroyed = bus_->create_endpoint();
        destroyed.subscribe<SpikeMessage>(R, {A});
        sender.send_message(spike(A, 1));
        bus_->route_messages();
        destroyed.send_message(spike(B, 2));
    }
    sender.send_message(spike(A, 3));
    // fresh is made after the destroyed endpoint's socket was given back and before the next
    // routing cycle.
    auto fresh = bus_->create_endpoint();
    fresh.subscribe<SpikeMessage>(R, {A, B});
    // Spike 1 was routed before fresh existed, so it starts with nothing, not with what the
    // destroyed endpoint left unread.
    EXPECT_EQ(fresh.receive_all_messages(no_pause), 0u);
    // What the destroyed endpoint sent is still routed, like what the sender sent.
    EXPECT_EQ(bus_->route_messages(), 4u);
    EXPECT_EQ(fresh.receive_all_messages(no_pause), 2u);
    EXPECT_EQ(fresh.unload_messages<SpikeMessage>(R),
              (std::vector<SpikeMessage>{spike(B, 2), spike(A, 3)}));
}

TEST(ZmqBus, EndpointChurnGivesSocketsAndDescriptorsBack) {
    QuietLog quiet;
    for (const bool routing : {false, true}) {
        auto bus = MessageBus::construct_zmq_bus();
        auto sender = bus->create_endpoint();
        auto receiver = bus->create_endpoint();
        receiver.subscribe<SpikeMessage>(R, {A});
        std::optional<RoutingThread> router;
        if (routing) {
            router.emplace(bus);
        }
        // The baseline is taken after sender, receiver and any routing thread exist, so only churn
        // is measured.
        const auto before = open_descriptors();
        auto most = before;
        // Far more endpoints than a context has sockets, one alive at a time.
        for (int i = 0; i < 3000; ++i) {
            auto endpoint = bus->create_endpoint();
            most = std::max(most, open_descriptors());
        }
        // Eight descriptors of headroom; a leak of even one per endpoint would exceed it many
        // times over.
        EXPECT_LE(most, before + 8) << "routing on another thread: " << routing;
        // Stops the routing thread so the checks below route on this thread alone.
        router.reset();
        sender.send_message(spike(A, 1));
        EXPECT_EQ(bus->route_messages(), 2u);
        EXPECT_EQ(receiver.receive_all_messages(no_pause), 1u);
        EXPECT_EQ(receiver.unload_messages<SpikeMessage>(R), std::vector{spike(A, 1)});
    }
}

TEST(ZmqBus, ABusRefusesEndpointsBeyondItsLimitByNamingIt) {
    constexpr std::size_t endpoint_limit = 510;
    QuietLog quiet;
    auto bus = MessageBus::construct_zmq_bus();
    std::vector<MessageEndpoint> endpoints;
    std::string refusal;
    try {
        // The bound only stops the loop if no refusal ever comes.
        while (endpoints.size() <= 10 * endpoint_limit) {
            endpoints.push_back(bus->create_endpoint());
        }
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    EXPECT_EQ(endpoints.size(), endpoint_limit);
    EXPECT_EQ(refusal, "A ZeroMQ message bus holds at most 510 endpoints at a time.");
    // A place given back is taken again, and every endpoint still gets every message.
    endpoints.pop_back();
    endpoints.push_back(bus->create_endpoint());
    endpoints.front().send_message(spike(A, 1));
    EXPECT_EQ(bus->route_messages(), 2u);
    for (auto& endpoint : endpoints) {
        // Each of the 510 endpoints, the sender included, receives the one message.
        ASSERT_EQ(endpoint.receive_all_messages(no_pause), 1u);
    }
}

// Exit codes of a child process that builds a bus with few free descriptors.
enum ChildOutcome : int {
    // Codes other than 0 are chosen apart so the parent can tell each failure from a normal exit.
    bus_built = 0,
    bus_refused = 10,
    other_error = 11,
    // The child could open a different number of descriptors after the bus attempt than it left
    // free before it.
    descriptors_kept = 12,
    setup_failed = 13
};

// Leaves exactly `free` descriptors below the soft limit, builds a bus and routes once; run in a
// child process, so that an abort ends only the child.
[[noreturn]] void build_bus_with_free_descriptors(std::size_t free) {
    // The highest open descriptor number sets the floor for the soft limit.
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(setup_failed);
    }
    // Example: highest 9 and free 3 give a soft limit of 29, capped at the hard limit.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, highest + 1 + 16 + free);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        _exit(setup_failed);
    }
    std::vector<int> filler;
    // Opens eventfds until one fails, which takes every descriptor left below the limit, gaps
    // included.
    for (int fd = eventfd(0, EFD_CLOEXEC); fd >= 0; fd = eventfd(0, EFD_CLOEXEC)) {
        filler.push_back(fd);
    }
    // Too low a hard limit leaves fewer than free to give back, so the setup cannot be trusted.
    if (filler.size() < free) {
        _exit(setup_failed);
    }
    // Closing free of them leaves exactly that many usable descriptors.
    for (std::size_t i = 0; i < free; ++i) {
        close(filler.back());
        filler.pop_back();
    }
    int outcome = bus_built;
    try {
        auto bus = MessageBus::construct_zmq_bus();
        bus->route_messages();
    } catch (const std::runtime_error& error) {
        // Only the exact refusal text naming descriptors_a_bus_needs counts as a refusal; any
        // other runtime_error is other_error.
        outcome = error.what() ==
                          "Too few free file descriptors for a ZeroMQ message bus: it "
                          "needs " +
                              std::to_string(descriptors_a_bus_needs) + "."
                      ? bus_refused
                      : other_error;
    } catch (...) {
        outcome = other_error;
    }
    // The bus is destroyed by now, so counting the eventfds that can still be opened shows whether
    // it gave every descriptor back.
    std::size_t free_after = 0;
    for (int fd = eventfd(0, EFD_CLOEXEC); fd >= 0; fd = eventfd(0, EFD_CLOEXEC)) {
        ++free_after;
    }
    // _exit skips the at-exit handlers and stdio flushing the child inherited from the test
    // process.
    _exit(free_after == free ? outcome : descriptors_kept);
}

TEST(ZmqBus, BuildingABusWithTooFewFreeDescriptorsFailsCleanly) {
#if defined(RYN_SANITIZED)
    // The children use up every file descriptor, and the sanitizer's runtime then fails to open
    // what its own checks need.
    GTEST_SKIP() << "a sanitizer's runtime needs free file descriptors of its own";
#endif
    QuietLog quiet;
    // Tidies the heap that earlier tests left once here, instead of in every child, where the
    // first allocation would copy each page it touches.
    malloc_trim(0);
    // Runs each count from 0 to two more than the requirement, so both sides of the threshold are
    // tested.
    for (std::size_t free = 0; free <= descriptors_a_bus_needs + 2; ++free) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Never returns, so the child never runs the parent code below.
            build_bus_with_free_descriptors(free);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFEXITED(status)) {
            ADD_FAILURE() << free << " free: ended by signal " << WTERMSIG(status);
            // A child ended by a signal has no exit status to compare, so the loop goes on to the
            // next count.
            continue;
        }
        // Below descriptors_a_bus_needs free, the bus must refuse; at or above it, the bus must
        // build and route.
        EXPECT_EQ(WEXITSTATUS(status), free < descriptors_a_bus_needs ? bus_refused : bus_built)
            << free << " free";
    }
}

}  // namespace
}  // namespace ryn::core
