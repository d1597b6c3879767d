#include "result_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace ryn::programs {

namespace {

// Temporary names tried beside one result file before giving up; others are taken only by
// another process that writes the same result at the same time.
constexpr int temporary_name_attempts = 100;

[[noreturn]] void fail(const std::filesystem::path& path) {
    throw std::runtime_error("Cannot write result file " + path.string());
}

// Creates a file beside `path` that did not exist, with the permissions that a newly created
// result file gets, and names it in `temporary`; -1 and no name when none could be created.
int create_temporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        std::filesystem::path candidate = path;
        candidate += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            temporary = std::move(candidate);
            return descriptor;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return -1;
}

bool write_all(int descriptor, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

}  // namespace

ResultFiles::~ResultFiles() {
    remove_temporaries(0);
}

void ResultFiles::add(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    files_.push_back({path, {}});
    PendingFile& file = files_.back();
    const int descriptor = create_temporary(file.path, file.temporary);
    bool written = false;
    if (descriptor >= 0) {
        written = write_all(descriptor, bytes);
        written = ::close(descriptor) == 0 && written;
    }
    if (!written) {
        remove_temporaries(files_.size() - 1);
        files_.pop_back();
        fail(path);
    }
}

void ResultFiles::commit() {
    for (size_t i = 0; i < files_.size(); ++i) {
        std::error_code status;
        std::filesystem::rename(files_[i].temporary, files_[i].path, status);
        if (status) {
            const std::filesystem::path failed = files_[i].path;
            for (size_t renamed = 0; renamed < i; ++renamed) {
                std::error_code ignored;
                std::filesystem::remove(files_[renamed].path, ignored);
            }
            remove_temporaries(i);
            files_.clear();
            fail(failed);
        }
    }
    files_.clear();
}

void ResultFiles::remove_temporaries(size_t first) {
    for (size_t i = first; i < files_.size(); ++i) {
        if (!files_[i].temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(files_[i].temporary, ignored);
        }
    }
}

void write_result_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    ResultFiles files;
    files.add(path, bytes);
    files.commit();
}

}  // namespace ryn::programs
