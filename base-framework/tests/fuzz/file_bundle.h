#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

// The files of one folder in one byte string, so that a fuzzer can mutate them together: for
// each named file in turn, its length as 4 little-endian bytes, then its bytes. A length beyond
// the bytes left takes what is left.
namespace ryn::testing {

inline std::vector<uint8_t> pack_folder(const std::filesystem::path& folder,
                                        std::span<const char* const> names) {
    std::vector<uint8_t> bundle;
    for (const char* name : names) {
        std::ifstream in(folder / name, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        const auto length = static_cast<uint32_t>(bytes.size());
        for (int shift = 0; shift < 32; shift += 8) {
            bundle.push_back(static_cast<uint8_t>(length >> shift));
        }
        bundle.insert(bundle.end(), bytes.begin(), bytes.end());
    }
    return bundle;
}

// Writes every named file of the bundle into the folder, empty when the bundle ends before it.
inline void unpack_folder(std::span<const uint8_t> bundle, const std::filesystem::path& folder,
                          std::span<const char* const> names) {
    size_t at = 0;
    for (const char* name : names) {
        uint32_t length = 0;
        for (int shift = 0; shift < 32 && at < bundle.size(); shift += 8) {
            length |= static_cast<uint32_t>(bundle[at++]) << shift;
        }
        const size_t size = std::min<size_t>(length, bundle.size() - at);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bundle.data() + at),
                  static_cast<std::streamsize>(size));
        at += size;
    }
}

inline void write_bundle(const std::filesystem::path& file, const std::vector<uint8_t>& bundle) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bundle.data()),
               static_cast<std::streamsize>(bundle.size()));
}

// The main of a seed writer: calls write(corpus) with the folder named by the only argument,
// made when missing; a failure goes to standard error with exit status 1.
template <class Write>
int write_seed_corpus(int argc, char** argv, const char* program, Write&& write) {
    if (argc != 2) {
        std::cerr << "usage: " << program << " <corpus folder>\n";
        return 1;
    }
    try {
        const std::filesystem::path corpus = argv[1];
        std::filesystem::create_directories(corpus);
        write(corpus);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}

// A folder of its own per process for the fuzzer's files, in memory where the system has
// /dev/shm.
inline const std::filesystem::path& fuzz_scratch_folder(const std::string& name) {
    static const std::filesystem::path folder = [&name] {
        namespace fs = std::filesystem;
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path path = base / ("ryn_fuzz_" + name + "_" + std::to_string(getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

}  // namespace ryn::testing
