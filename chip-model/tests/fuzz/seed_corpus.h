#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velk::fuzzing {

// The corpus folder a seed writer was given as its only argument, created if missing; exits
// with a usage line when there is none.
inline std::filesystem::path SeedDir(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        std::exit(2);
    }
    std::filesystem::create_directories(argv[1]);
    return argv[1];
}

inline void WriteSeed(const std::filesystem::path& dir, const std::string& name,
                      const std::vector<char>& bytes) {
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velk::fuzzing
