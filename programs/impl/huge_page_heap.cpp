#include "huge_page_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace ryn::programs {

namespace {

constexpr uint64_t huge_page = 2 * 1024 * 1024;
// The largest block glibc's main heap serves itself; larger ones get mappings of their own.
constexpr int largest_heap_block = 32 * 1024 * 1024;
// glibc's own padding of each heap growth.
constexpr int default_top_pad = 128 * 1024;

uintptr_t round_up(uintptr_t address) {
    return (address + huge_page - 1) & ~(huge_page - 1);
}

}  // namespace

void reserve_huge_page_heap(uint64_t bytes) {
    if (bytes < huge_page || bytes > (uint64_t{1} << 40)) {
        return;
    }
    const auto padding = static_cast<size_t>(bytes);
    // Blocks up to 32 MiB come from the heap, the heap's next growth takes `bytes` more, and
    // freeing never hands that stretch back to the system.
    mallopt(M_MMAP_THRESHOLD, largest_heap_block);
    mallopt(M_TRIM_THRESHOLD,
            static_cast<int>(std::min<uint64_t>(bytes + 2 * largest_heap_block, INT32_MAX)));
    mallopt(M_TOP_PAD, static_cast<int>(std::min<uint64_t>(padding, INT32_MAX)));
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    // Kept in a volatile so that the compiler cannot drop the pair.
    void* volatile growth = std::malloc(largest_heap_block / 2);
    std::free(growth);
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, default_top_pad);
    const uintptr_t begin = round_up(before);
    if (after > begin + huge_page) {
        madvise(reinterpret_cast<void*>(begin), after - begin, MADV_HUGEPAGE);
    }
}

}  // namespace ryn::programs
