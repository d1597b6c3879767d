// Loads network folders made from fuzzer bytes. A refused folder is a std::exception; anything
// else (a crash, undefined behaviour, a leak, a huge allocation) is a finding.
#include <ryn/framework/sonata/network_io.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "file_bundle.h"
#include "network_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto& folder = ryn::testing::fuzz_scratch_folder("sonata");
    ryn::testing::unpack_folder(std::span(data, size), folder,
                                ryn::framework::testing::network_files);
    try {
        ryn::framework::sonata::load_network(folder);
    } catch (const std::exception&) {
    }
    return 0;
}
