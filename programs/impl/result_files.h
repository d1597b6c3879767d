#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace ryn::programs {

// The result files of one run, or of one image of the worker, which appear together or not at
// all: each is written in full under a temporary name in its own folder, and only once every one
// is complete are they renamed to their names. Whatever fails, the set leaves behind no
// temporary file and no part of its result.
class ResultFiles {
public:
    ResultFiles() = default;
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;
    // Removes the temporary files of a set that was not committed.
    ~ResultFiles();

    // Writes the bytes to a new temporary file beside `path`. Throws std::runtime_error
    // "Cannot write result file <path>" when it cannot be written in full.
    void add(const std::filesystem::path& path, std::span<const std::byte> bytes);

    // Renames every temporary file to its path. When a rename fails, the files renamed before it
    // and the temporary files after it are removed, and it throws as `add` does.
    void commit();

private:
    struct PendingFile {
        std::filesystem::path path;
        std::filesystem::path temporary;
    };

    void remove_temporaries(size_t first);

    std::vector<PendingFile> files_;
};

// One result file, which appears complete or not at all.
void write_result_file(const std::filesystem::path& path, std::span<const std::byte> bytes);

}  // namespace ryn::programs
