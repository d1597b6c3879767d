#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace ryn::programs {

// The result files of one run, or of one image of the worker, which appear together or not at
// all: each is written in full under a temporary name "<name>.partial-<pid>-<n>" in its own
// folder and flushed to disk; only once every one is complete are they put in place, all under
// an exclusive lock of their folders, so that runs that write the same names take turns.
//
// Whatever fails, the set leaves behind no temporary file and no part of its result, and every
// file that it would have replaced is as it was. While the files are put in place, SIGTERM,
// SIGINT and SIGHUP wait until the set is whole; at any other time they remove the temporary
// files (see `end_cleanly_on_interrupt`). Only a kill that no program can handle (SIGKILL, a power
// loss) can leave some files of a set replaced and others not, and its temporary files, which the
// next commit to the same names removes.
class ResultFiles {
public:
    ResultFiles() = default;
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;
    // Removes the temporary files of a set that was not committed.
    ~ResultFiles();

    // Writes the bytes to a new temporary file beside `path` and flushes it to disk. Throws
    // std::runtime_error "Cannot write result file <path>: <reason>" when it cannot be written
    // in full.
    void add(const std::filesystem::path& path, std::span<const std::byte> bytes);

    // Puts every temporary file in place of its path, then flushes the folders. Before that,
    // removes the temporary files that runs no longer alive left beside these paths. When a step
    // fails, the files already put in place are put back as they were, the temporary files are
    // removed, and it throws as `add` does.
    void commit();

private:
    // How a temporary file was put in place, and so how to undo it.
    enum class Placement { none, created, exchanged, moved_aside };

    struct PendingFile {
        std::filesystem::path path;
        std::filesystem::path temporary;
        int temporary_slot = -1;  // in the registry of files an interrupt removes
        Placement placement = Placement::none;
        std::filesystem::path aside;  // the previous file, when moved aside
        int aside_slot = -1;
    };

    void remove_temporaries(size_t first);

    std::vector<PendingFile> files_;
};

// One result file, which appears complete or not at all.
void write_result_file(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Refuses, before any work, a result name whose temporary name the folder cannot hold: throws
// as `ResultFiles::add` does.
void check_result_name(const std::filesystem::path& path);

// Installs the program's handling of SIGTERM, SIGINT and SIGHUP (a closed terminal or a dropped
// remote session): remove the temporary result files of this run, write `message_prefix` and
// "Interrupted by SIGTERM" (or SIGINT, SIGHUP) with a line feed to standard error, and end by
// that signal. One that the program was started with ignored stays ignored. Also ignores SIGXFSZ,
// so that a file beyond the file-size limit fails to be written ("File too large") instead of
// killing the program.
void end_cleanly_on_interrupt(const char* message_prefix);

}  // namespace ryn::programs
