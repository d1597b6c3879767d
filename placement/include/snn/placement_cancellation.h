#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace snn {

// Lets whoever runs a placement abandon it. The placer's long loops report their work here, and
// once per `interval` units of work the installed check is called; it throws to abandon the
// placement, and its exception leaves `Placer::place` unchanged. Counting keeps the check, which
// may take a lock or read a clock, off the inner loops.
class PlacementCancellation {
public:
    using Check = std::function<void()>;

    static constexpr uint64_t interval = 4096;

    void set_check(Check check) { check_ = std::move(check); }

    // Calls the check now, for loops whose every iteration is long.
    void check() {
        work_ = 0;
        if (check_) check_();
    }

    // Counts `work` units (one loop iteration, one edge, ...) and calls the check when they add
    // up to an interval.
    void poll(uint64_t work = 1) {
        work_ += work;
        if (work_ >= interval) check();
    }

private:
    Check check_;
    uint64_t work_ = 0;
};

}  // namespace snn
