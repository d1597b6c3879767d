#pragma once

#include <cstdint>

namespace ryn::programs {

// Grows the heap once by `bytes` and asks the kernel to back that stretch with transparent huge
// pages. A network is built from millions of small allocations, and on fresh 4 KiB pages the
// page faults alone cost more than the building. Best effort: where the allocator or the kernel
// does not play along, nothing changes but the speed.
void reserve_huge_page_heap(uint64_t bytes);

}  // namespace ryn::programs
