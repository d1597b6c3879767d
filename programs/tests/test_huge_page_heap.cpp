/*
 * Tests reserve_huge_page_heap by watching the program break through sbrk and the kernel's
 * per-mapping flags in /proc/self/smaps. The first test asks for 64 MiB and checks three things:
 * the break moves by at least that much, a 2 MiB-aligned address in the new stretch carries the
 * "hg" flag the kernel shows for huge-page-advised memory, and a later malloc and free leave the
 * break where it was. The second test checks that sizes of zero, one mebibyte and 2^50 bytes leave
 * the break unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "huge_page_heap.h"

namespace {

constexpr uintptr_t mebibyte = 1024 * 1024;

uintptr_t heap_end() {
    // sbrk(0) reports the current break without moving it.
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

// The "VmFlags" line of the mapping of this process that holds `address`.
std::string mapping_flags(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // The dash check keeps field lines such as "AnonHugePages:", whose leading "A" reads as a
        // hex digit, from being taken as a range header.
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            // Each range header resets the flag, so only the field lines of the mapping holding
            // `address` are searched.
            inside = begin <= address && address < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    // No match gives an empty string, which fails the " hg" search and prints nothing in the
    // message.
    return "";
}

TEST(HugePageHeap, GrowsTheHeapOnceAndAsksForHugePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator does not use the heap";
#endif
    const uintptr_t before = heap_end();
    ryn::programs::reserve_huge_page_heap(64 * mebibyte);
    const uintptr_t after = heap_end();
    ASSERT_GE(after - before, 64 * mebibyte);
    // Example: before = 0x50001000 gives 0x50401000, masked down to 0x50400000, which lies between
    // 2 and 4 MiB past the old break and so inside the stretch.
    const uintptr_t inside = (before + 4 * mebibyte) & ~(2 * mebibyte - 1);
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    EXPECT_NE(mapping_flags(inside).find(" hg"), std::string::npos) << mapping_flags(inside);
    // Freed blocks do not hand the stretch back.
    void* volatile block = std::malloc(8 * mebibyte);
    std::free(block);
    EXPECT_EQ(heap_end(), after);
}

TEST(HugePageHeap, LeavesSmallAndAbsurdSizesAlone) {
    const uintptr_t before = heap_end();
    // Each of the three sizes must leave the break exactly where it started.
    for (const uint64_t bytes : {uint64_t{0}, uint64_t{mebibyte}, uint64_t{1} << 50}) {
        ryn::programs::reserve_huge_page_heap(bytes);
        EXPECT_EQ(heap_end(), before) << bytes;
    }
}

}  // namespace
