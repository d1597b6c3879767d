#include "request_memory.h"

#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>

namespace ryn::programs {

namespace {

// Peak bytes per synapse and per neuron while the network is built, loaded into the plug-in and
// initialised, as the start-up benchmark measures them, with some room.
constexpr uint64_t bytes_per_synapse = 200;
constexpr uint64_t bytes_per_neuron = 128;
constexpr uint64_t bytes_per_result_value = 4;
constexpr uint64_t mebibyte = 1024 * 1024;

uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace

uint64_t request_memory(const RequestSize& size) {
    // No product overflows: synapses, neurons and result values stay far below 2^54 for the
    // sizes the programs accept.
    return size.synapses * bytes_per_synapse + size.neurons * bytes_per_neuron +
           size.result_values * bytes_per_result_value;
}

void check_request_memory(const RequestSize& size) {
    const uint64_t needed = request_memory(size);
    const uint64_t available = physical_memory();
    if (needed > available) {
        throw std::runtime_error(fmt::format(
            "Request needs about {} MiB of memory for {} synapses, {} neurons and {} result "
            "values, more than the machine's {} MiB",
            needed / mebibyte, size.synapses, size.neurons, size.result_values,
            available / mebibyte));
    }
}

}  // namespace ryn::programs
