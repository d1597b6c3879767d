#pragma once

#include <cstdint>

namespace ryn::programs {

// The sizes of a request that decide the memory it needs: its network and its result arrays.
struct RequestSize {
    uint64_t synapses = 0;
    uint64_t neurons = 0;
    // Signed 32-bit values of the result arrays.
    uint64_t result_values = 0;
};

// An estimate of the bytes that the request holds at its peak, from building its network to
// writing its results.
uint64_t request_memory(const RequestSize& size);

// Refuses up front a request that would need more memory than the machine has: throws
// std::runtime_error naming the sizes, the estimate and the machine's physical memory.
void check_request_memory(const RequestSize& size);

}  // namespace ryn::programs
