#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace ryn::core::messaging::impl {

// A socket that keeps refusing a don't-wait operation (its peer is gone, say) must not spin
// forever: after this many refusals, about a second apart in total, the operation fails.
inline constexpr std::size_t max_socket_attempts = 1000;
inline constexpr std::chrono::microseconds socket_retry_pause{1000};

// Calls `attempt` until it returns an engaged result, calling `on_refused` after each refusal;
// throws std::runtime_error naming `operation` when every attempt was refused.
template <typename Attempt, typename OnRefused>
auto retry_until_accepted(std::string_view operation, Attempt attempt, OnRefused on_refused) {
    for (std::size_t attempts = 1;; ++attempts) {
        if (auto result = attempt()) {
            return result;
        }
        on_refused();
        if (attempts == max_socket_attempts) {
            throw std::runtime_error(
                fmt::format("{}: the socket refused {} attempts in a row.", operation, attempts));
        }
        std::this_thread::sleep_for(socket_retry_pause);
    }
}

}  // namespace ryn::core::messaging::impl
