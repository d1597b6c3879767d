/*
 * Implements Backend: it owns a message bus and an endpoint on it, selects devices, and runs the
 * step loop. Starting and stopping are coordinated through atomics. stop() counts into `stops_`
 * and clears `started_`. pre_start keeps the count seen when a start began in `stops_at_start_`,
 * so a stop arriving at any point of the start cancels it. Initialisation runs once, on the first
 * start that reaches it, and is retried if a stop aborts it. Each start overload runs `_step`
 * while `started_` holds and clears the flag if a step throws.
 */
#include <ryn/core/backend.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace ryn::core {

namespace {

// An empty pointer is refused here, because the initialiser list dereferences the bus right after.
std::shared_ptr<MessageBus> require_bus(std::shared_ptr<MessageBus> message_bus) {
    if (!message_bus) {
        throw std::invalid_argument("A backend needs a message bus, but the given one is empty.");
    }
    return message_bus;
}

}  // namespace

Backend::Backend()
    : message_bus_(MessageBus::construct_bus()),
      message_endpoint_(message_bus_->create_endpoint()) {
#ifndef RYN_CORE_PLUGIN_BUILD
    // Only outside plugin builds does the default constructor lower the global spdlog level to
    // trace.
    spdlog::set_level(spdlog::level::trace);
#endif
}

Backend::Backend(MessageBus&& message_bus)
    : message_bus_(std::make_shared<MessageBus>(std::move(message_bus))),
      message_endpoint_(message_bus_->create_endpoint()) {}

Backend::Backend(std::shared_ptr<MessageBus> message_bus)
    : message_bus_(require_bus(std::move(message_bus))),
      message_endpoint_(message_bus_->create_endpoint()) {}

Backend::~Backend() {
    // The destructor stops any run, so a loop checking `started_` on another thread can end.
    stop();
    SPDLOG_INFO("Backend {} unloaded.", get_uid());
}

void Backend::select_devices(const std::set<UID>& uids) {
    std::set<UID> matched;
    // Matching devices are appended to the ones already selected. On failure the ones matched so
    // far stay selected.
    for (auto& device : get_devices()) {
        SPDLOG_DEBUG("Trying UID {}...", device->get_uid());
        if (uids.contains(device->get_uid())) {
            SPDLOG_INFO("Device with UID {} was selected.", device->get_uid());
            matched.insert(device->get_uid());
            devices_.push_back(std::move(device));
        } else {
            SPDLOG_TRACE("Device with UID {} was not selected.", device->get_uid());
        }
    }
    // Sizes are compared because `matched` holds only identifiers found among the devices; any
    // requested identifier without a device makes it smaller.
    if (matched.size() != uids.size()) {
        throw std::logic_error("Not all devices were selected.");
    }
}

void Backend::select_device(std::unique_ptr<Device>&& device) {
    if (!device) {
        throw std::invalid_argument("No device to select: the given device is empty.");
    }
    // Unlike select_devices, this replaces the whole selection.
    devices_.clear();
    devices_.push_back(std::move(device));
    SPDLOG_INFO("Device with UID {} was selected.", devices_.back()->get_uid());
}

void Backend::_uninit() {
    if (initialized_.load()) {
        // stop() runs before the flag is cleared, so a running loop ends before the backend counts
        // as uninitialised.
        stop();
        initialized_.store(false);
    }
}

void Backend::pre_start() {
    std::uint64_t began = stops_at_start_.load();
    // The snapshot is taken only if none is recorded, so a start already in progress keeps its
    // earlier count and the stops seen since then.
    if (began == no_start) {
        began = stops_.load();
        stops_at_start_.store(began);
    }
    // The start under way ends with this call, whichever way it leaves.
    struct ForgetStart {
        std::atomic<std::uint64_t>& stops_at_start;
        ~ForgetStart() { stops_at_start.store(no_start); }
    } const forget{stops_at_start_};
    // True once any stop() has been counted since the snapshot.
    const auto stopped_since_start = [this, began] { return stops_.load() != began; };
    if (!started_.load()) {
        // A stop while the start waited spares the initialisation too.
        if (stopped_since_start()) {
            return;
        }
        SPDLOG_INFO("Starting backend {}...", get_uid());
        // `_init` runs only while the backend is uninitialised; an aborted init leaves `started_`
        // clear.
        if (!initialized_.load() && !init_for_start()) {
            return;
        }
        started_.store(true);
    }
    // A stop() counted before this look may have found the flag clear, so it is cleared here; one
    // counted after finds it set and clears it itself.
    if (stopped_since_start()) {
        started_.store(false);
    }
}

bool Backend::init_for_start() {
    // Set for exactly the time of `_init`, however it leaves.
    struct Initialising {
        bool& flag;
        explicit Initialising(bool& initialising) : flag(initialising) { flag = true; }
        ~Initialising() { flag = false; }
    } const initialising{initialising_for_start_};
    try {
        _init();
    } catch (const start_stopped&) {
        return false;
    }
    initialized_.store(true);
    return true;
}

void Backend::start() {
    pre_start();
    try {
        // The flag is read before every step, so a stop() from elsewhere ends the loop after the
        // current step.
        while (started_.load()) {
            check_interruption();
            _step();
        }
    } catch (...) {
        // Clearing the flag lets a later start go through pre_start's start path again instead of
        // finding itself running.
        started_.store(false);
        throw;
    }
    SPDLOG_INFO("Backend {} stopped.", get_uid());
}

void Backend::start(const RunPredicate& run_predicate) {
    pre_start();
    try {
        // The predicate sees the step count before each step and ends the run as soon as it
        // returns false.
        while (started_.load() && run_predicate(get_step())) {
            check_interruption();
            _step();
        }
    } catch (...) {
        started_.store(false);
        throw;
    }
    SPDLOG_INFO("Backend {} stopped.", get_uid());
}

void Backend::start(const RunPredicate& pre_step, const RunPredicate& post_step) {
    pre_start();
    try {
        while (started_.load()) {
            // An empty predicate never stops the loop. The post-step check sees the count after
            // the step.
            if (pre_step && !pre_step(get_step())) {
                break;
            }
            check_interruption();
            _step();
            if (post_step && !post_step(get_step())) {
                break;
            }
        }
    } catch (...) {
        started_.store(false);
        throw;
    }
    SPDLOG_INFO("Backend {} stopped.", get_uid());
}

void Backend::stop() {
    // Counting comes before the exchange, so a pre_start past its own look at the count still sees
    // this stop.
    stops_.fetch_add(1);
    const bool was_running = started_.exchange(false);
    // A log line is written only if a run or a start was under way.
    if (was_running || stops_at_start_.load() != no_start) {
        SPDLOG_INFO("Stopping backend {}...", get_uid());
    }
}

}  // namespace ryn::core
