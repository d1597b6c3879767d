#pragma once

#include <ryn/core/core.h>
#include <ryn/core/device.h>
#include <ryn/core/message_bus.h>
#include <ryn/core/message_endpoint.h>
#include <ryn/core/messaging/messages.h>
#include <ryn/core/population.h>
#include <ryn/core/projection.h>
#include <ryn/core/subscription.h>
#include <ryn/core/tag.h>
#include <ryn/core/uid.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ryn::core {

// Thrown by Backend::check_interruption inside the `_init` of a start when stop() was called after
// that start began: the start abandons the initialisation and returns without a step.
class start_stopped : public std::exception {
public:
    const char* what() const noexcept override {
        return "the backend was stopped while it started";
    }
};

// The abstract base of every backend. It owns the backend's identity, its selected devices, a
// share of a message bus with one endpoint on it, the step counter and the run loop, which
// calls the backend's `_step` on the calling thread until it is told to stop.
class Backend {
public:
    // Step number to bool; the run goes on while it returns true.
    using RunPredicate = std::function<bool(Step)>;
    // Asked now and then by long work on the running thread (between steps, and inside a long
    // `_init` such as a placement) whether to go on; it throws to abandon the work.
    using InterruptionCheck = std::function<void()>;

    // Nothing iterates network data yet: the type only has to be destructible, so that a
    // backend can return DataRanges holding empty pointers.
    template <typename VariantType>
    class BaseValueIterator {
    public:
        virtual ~BaseValueIterator() = default;
    };

    struct DataRanges {
        std::pair<std::unique_ptr<BaseValueIterator<AllProjectionsVariant>>,
                  std::unique_ptr<BaseValueIterator<AllProjectionsVariant>>>
            projection_range;
        std::pair<std::unique_ptr<BaseValueIterator<AllPopulationsVariant>>,
                  std::unique_ptr<BaseValueIterator<AllPopulationsVariant>>>
            population_range;
    };

    Backend(const Backend&) = delete;
    Backend(Backend&&) = delete;
    Backend& operator=(const Backend&) = delete;
    Backend& operator=(Backend&&) = delete;
    virtual ~Backend();

    virtual bool plasticity_supported() const = 0;
    virtual std::vector<std::string> get_supported_neurons() const = 0;
    virtual std::vector<std::string> get_supported_synapses() const = 0;
    virtual std::vector<std::size_t> get_supported_population_indexes() const = 0;
    virtual std::vector<std::size_t> get_supported_projection_indexes() const = 0;
    virtual void load_all_projections(const std::vector<AllProjectionsVariant>& projections) = 0;
    virtual void load_all_populations(const std::vector<AllPopulationsVariant>& populations) = 0;
    virtual void remove_projections(const std::vector<UID>& uids) = 0;
    virtual void remove_populations(const std::vector<UID>& uids) = 0;
    // A fresh list of the devices this backend can use.
    virtual std::vector<std::unique_ptr<Device>> get_devices() const = 0;
    // Appends the offered devices whose UIDs are given; fails with std::logic_error unless every
    // given UID was matched by this call.
    virtual void select_devices(const std::set<UID>& uids);
    // Replaces the selected devices by `device`.
    virtual void select_device(std::unique_ptr<Device>&& device);
    virtual const MessageEndpoint& get_message_endpoint() const { return message_endpoint_; }
    virtual MessageEndpoint& get_message_endpoint() { return message_endpoint_; }
    virtual void stop_learning() = 0;
    virtual void start_learning() = 0;
    // One-time initialisation before the first step.
    virtual void _init() = 0;
    // One simulation step; advances the step counter through `gad_step`.
    virtual void _step() = 0;
    // Takes an initialised backend back to uninitialised, stopping it if it runs.
    virtual void _uninit();
    virtual DataRanges get_network_data() const = 0;

    const UID& get_uid() const { return base_.uid_; }
    TagMap& get_tags() { return base_.tags_; }
    const TagMap& get_tags() const { return base_.tags_; }
    MessageBus& get_message_bus() { return *message_bus_; }
    const MessageBus& get_message_bus() const { return *message_bus_; }
    std::vector<std::unique_ptr<Device>>& get_current_devices() { return devices_; }
    const std::vector<std::unique_ptr<Device>>& get_current_devices() const { return devices_; }

    template <typename MessageType>
    Subscription<MessageType>& subscribe(const UID& receiver, const std::vector<UID>& senders) {
        return message_endpoint_.subscribe<MessageType>(receiver, senders);
    }

    // Runs until stopped.
    void start();
    // Runs while the predicate, called with the step counter before each step, holds.
    void start(const RunPredicate& run_predicate);
    // Runs while `pre_step` (before a step) and `post_step` (after it) hold; an empty one is
    // skipped.
    void start(const RunPredicate& pre_step, const RunPredicate& post_step);
    // Clears the running flag without waiting; the loop ends after the current step. A start that
    // has begun and not yet made its first step (it waits, see `announce_start`, or initialises)
    // returns without a step; a stop before a start does nothing.
    void stop();
    // For a caller on the thread that will start this backend, which must wait (for its bus)
    // before it calls start: the start counts as begun from now on, so that a stop() meanwhile
    // ends it. The next start on this thread takes the announcement over; `withdraw_start` drops
    // it when no start follows.
    void announce_start() { stops_at_start_.store(stops_.load()); }
    void withdraw_start() { stops_at_start_.store(no_start); }
    // On the thread that announced a start: whether a stop() has come since, so that its wait may
    // end at once.
    bool announced_start_stopped() const {
        const std::uint64_t began = stops_at_start_.load();
        return began != no_start && stops_.load() != began;
    }
    // Installs the check that long work calls (an empty one checks nothing) and returns the one it
    // replaces, so that a caller can put that back. Set it on the thread that runs the backend,
    // before `start`; a check that throws ends the run like a failing step.
    InterruptionCheck set_interruption_check(InterruptionCheck check) {
        return std::exchange(interruption_check_, std::move(check));
    }

    // The counter as it stands, also read from another thread while the backend runs.
    Step get_step() const { return step_.load(std::memory_order_relaxed); }
    bool running() const { return started_.load(); }

protected:
    // The in-process bus, held by this backend alone until someone else takes a share.
    Backend();
    explicit Backend(MessageBus&& message_bus);
    // Fails with std::invalid_argument when `message_bus` is empty.
    explicit Backend(std::shared_ptr<MessageBus> message_bus);

    // Advances the step counter by one and returns the advanced value.
    Step gad_step() {
        // Only the running thread advances the counter, so a load and a store are enough.
        const Step next = step_.load(std::memory_order_relaxed) + 1;
        step_.store(next, std::memory_order_relaxed);
        return next;
    }

    // Calls the installed interruption check, if any; whatever it throws propagates. Inside the
    // `_init` of a start that a stop() has ended meanwhile, throws start_stopped.
    void check_interruption() const {
        if (initialising_for_start_ && stops_.load() != stops_at_start_.load()) {
            throw start_stopped();
        }
        if (interruption_check_) {
            interruption_check_();
        }
    }

private:
    static constexpr std::uint64_t no_start = std::numeric_limits<std::uint64_t>::max();

    // The start-up shared by the three start forms. It leaves the running flag clear, so that the
    // loop makes no step, when a stop() came after the start began.
    void pre_start();
    // Calls `_init` for pre_start; false when a stop() abandoned it.
    bool init_for_start();

    BaseData base_;
    std::atomic<bool> initialized_{false};
    // The only state meant to be touched from another thread.
    volatile std::atomic<bool> started_{false};
    std::vector<std::unique_ptr<Device>> devices_;
    std::shared_ptr<MessageBus> message_bus_;
    MessageEndpoint message_endpoint_;
    // Atomic, so that another thread may read it while the run advances it.
    std::atomic<Step> step_{0};
    InterruptionCheck interruption_check_;
    // The calls of stop() so far, so that a start can tell whether one came after it began.
    std::atomic<std::uint64_t> stops_{0};
    // The value of `stops_` when the start under way began, or `no_start`.
    std::atomic<std::uint64_t> stops_at_start_{no_start};
    // Set by the running thread while pre_start runs `_init`, and read by it only.
    bool initialising_for_start_ = false;
};

}  // namespace ryn::core
