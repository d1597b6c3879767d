#include "result_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace ryn::programs {

namespace {

// Temporary names tried beside one result file before giving up; others are taken only by
// another process that writes the same result at the same time. A previous file moved aside
// takes a name of the numbers after them.
constexpr int temporary_name_attempts = 100;
constexpr int aside_name_attempts = 100;
constexpr std::string_view temporary_marker = ".partial-";
// The longest number after the process id that a name of this process carries.
constexpr std::string_view longest_name_number = "199";

[[noreturn]] void fail(const std::filesystem::path& path, int error,
                       const std::string& detail = {}) {
    throw std::runtime_error("Cannot write result file " + path.string() + ": " +
                             std::generic_category().message(error) + detail);
}

// The signals that end a program cleanly, each with its report: one list, so that the signals
// handled and those held during a commit and in the handler are always the same.
struct Interrupt {
    int signal;
    const char* message;
};
constexpr std::array<Interrupt, 3> interrupts{{{SIGTERM, "Interrupted by SIGTERM\n"},
                                               {SIGINT, "Interrupted by SIGINT\n"},
                                               {SIGHUP, "Interrupted by SIGHUP\n"}}};

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const Interrupt& interrupt : interrupts) {
        sigaddset(&set, interrupt.signal);
    }
    return set;
}

// The interrupts wait while an object of this class lives.
class InterruptsHeld {
public:
    InterruptsHeld() {
        const sigset_t held = interrupt_set();
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// The files that an interrupt removes: the temporary files of this process's result sets. Kept
// in fixed storage, so that the signal handler reads it without taking a lock or memory; a slot
// is filled, and emptied, with interrupts held.
struct RegistrySlot {
    std::atomic<bool> used{false};
    std::array<char, PATH_MAX> path{};
};
constexpr int registry_slots = 16;
std::array<RegistrySlot, registry_slots> registry;
static_assert(std::atomic<bool>::is_always_lock_free);

const char* interrupt_message_prefix = "";

// The slot that now names `path`, or -1 when the path is too long or every slot is taken.
int register_file(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) {
        return -1;
    }
    for (int slot = 0; slot < registry_slots; ++slot) {
        if (!registry[slot].used.load()) {
            std::memcpy(registry[slot].path.data(), text.c_str(), text.size() + 1);
            registry[slot].used.store(true);
            return slot;
        }
    }
    return -1;
}

void unregister_file(int& slot) {
    if (slot >= 0) {
        registry[slot].used.store(false);
        slot = -1;
    }
}

void write_to_standard_error(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Async-signal-safe: removes the registered files, reports, and ends the process by the same
// signal, as if it had not been handled.
extern "C" void end_on_interrupt(int signal) {
    for (RegistrySlot& slot : registry) {
        if (slot.used.load()) {
            ::unlink(slot.path.data());
        }
    }
    write_to_standard_error(interrupt_message_prefix);
    for (const Interrupt& interrupt : interrupts) {
        if (interrupt.signal == signal) {
            write_to_standard_error(interrupt.message);
        }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal);
    ::sigprocmask(SIG_UNBLOCK, &this_signal, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

std::filesystem::path numbered_name(const std::filesystem::path& path, int number) {
    std::filesystem::path name = path;
    name +=
        std::string(temporary_marker) + std::to_string(::getpid()) + "-" + std::to_string(number);
    return name;
}

// Creates a file beside `path` that did not exist, with the permissions that a newly created
// result file gets, names it in `temporary` and registers it in `slot`; -1 with errno set when
// none could be created.
int create_temporary(const std::filesystem::path& path, std::filesystem::path& temporary,
                     int& slot) {
    const InterruptsHeld held;
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        std::filesystem::path candidate = numbered_name(path, attempt);
        const int descriptor =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            slot = register_file(candidate);
            if (slot < 0) {
                ::close(descriptor);
                ::unlink(candidate.c_str());
                errno = ENAMETOOLONG;
                return -1;
            }
            temporary = std::move(candidate);
            return descriptor;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// 0, or the error of the first failing write.
int write_all(int descriptor, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return 0;
}

// 0, or the error that kept the file from being flushed to disk. A file system that cannot
// flush a file at all (EINVAL, ENOSYS) is no reason to fail.
int flush_to_disk(int descriptor) {
    if (::fsync(descriptor) == 0 || errno == EINVAL || errno == ENOSYS) {
        return 0;
    }
    return errno;
}

// The folders of a set, each opened once and locked exclusively for as long as this lives.
// Locks are taken in the order of the folders' identities, so two sets never wait for each
// other in a circle.
class FolderLocks {
public:
    struct Folder {
        int descriptor;
        dev_t device;
        ino_t inode;
    };

    FolderLocks() = default;
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;
    ~FolderLocks() {
        for (const Folder& folder : folders_) {
            ::close(folder.descriptor);  // releases its lock
        }
    }

    // 0, or the error that kept the folder of `path` from being opened.
    int open(const std::filesystem::path& path) {
        const int descriptor = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
            const int error = errno;
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return error;
        }
        for (const Folder& folder : folders_) {
            if (folder.device == status.st_dev && folder.inode == status.st_ino) {
                ::close(descriptor);
                return 0;
            }
        }
        folders_.push_back({descriptor, status.st_dev, status.st_ino});
        return 0;
    }

    // Waits for every lock. A folder whose file system offers no lock (flock fails: some
    // network file systems) is written to without one, as it would be without this class.
    void lock() {
        std::sort(folders_.begin(), folders_.end(), [](const Folder& a, const Folder& b) {
            return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
        });
        for (const Folder& folder : folders_) {
            while (::flock(folder.descriptor, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }

    // 0, or the error of the first folder whose entries could not be flushed to disk.
    int flush() const {
        for (const Folder& folder : folders_) {
            if (const int error = flush_to_disk(folder.descriptor); error != 0) {
                return error;
            }
        }
        return 0;
    }

    const std::vector<Folder>& folders() const { return folders_; }

private:
    std::vector<Folder> folders_;
};

// Whether `name` is "<base>.partial-<pid>-<n>" of a process that no longer runs.
bool is_stale_temporary(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() + temporary_marker.size() || !name.starts_with(base) ||
        name.substr(base.size(), temporary_marker.size()) != temporary_marker) {
        return false;
    }
    const std::string_view numbers = name.substr(base.size() + temporary_marker.size());
    const size_t dash = numbers.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size() ||
        numbers.find_first_not_of("0123456789-") != std::string_view::npos ||
        numbers.find('-', dash + 1) != std::string_view::npos || dash > 9) {
        return false;
    }
    pid_t process = 0;
    for (const char digit : numbers.substr(0, dash)) {
        process = process * 10 + (digit - '0');
    }
    return process > 0 && process != ::getpid() && ::kill(process, 0) != 0 && errno == ESRCH;
}

// Removes, from each folder, the temporary files of these result names that a process left
// which no longer runs (one killed before it could clean up). The folder is listed through a
// buffer on the stack: the worker does this for every image, and takes no memory for it.
void remove_stale_temporaries(const FolderLocks& locks, const std::vector<std::string>& bases) {
    for (const FolderLocks::Folder& folder : locks.folders()) {
        const int listing = ::openat(folder.descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) {
            continue;
        }
        alignas(dirent64) std::array<char, 16384> buffer;
        ssize_t filled = 0;
        while ((filled = ::getdents64(listing, buffer.data(), buffer.size())) > 0) {
            for (ssize_t offset = 0; offset < filled;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
                offset += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (std::any_of(bases.begin(), bases.end(), [name](const std::string& base) {
                        return is_stale_temporary(name, base);
                    })) {
                    ::unlinkat(folder.descriptor, entry->d_name, 0);
                }
            }
        }
        ::close(listing);
    }
}

}  // namespace

ResultFiles::~ResultFiles() {
    remove_temporaries(0);
}

void ResultFiles::add(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    files_.emplace_back();
    PendingFile& file = files_.back();
    file.path = path;
    int error = 0;
    const int descriptor = create_temporary(file.path, file.temporary, file.temporary_slot);
    if (descriptor < 0) {
        error = errno;
    } else {
        error = write_all(descriptor, bytes);
        // On disk before it takes the result's name: a power loss must not leave an empty
        // result behind a complete-looking name.
        if (error == 0) {
            error = flush_to_disk(descriptor);
        }
        if (::close(descriptor) != 0 && error == 0) {
            error = errno;
        }
    }
    if (error != 0) {
        remove_temporaries(files_.size() - 1);
        files_.pop_back();
        fail(path, error);
    }
}

void ResultFiles::commit() {
    FolderLocks locks;
    std::vector<std::string> bases;
    for (const PendingFile& file : files_) {
        if (const int error = locks.open(file.path); error != 0) {
            const std::filesystem::path failed = file.path;
            remove_temporaries(0);
            files_.clear();
            fail(failed, error);
        }
        bases.push_back(file.path.filename().string());
    }
    // An interrupt while waiting for another run removes this run's temporary files.
    locks.lock();
    remove_stale_temporaries(locks, bases);

    const InterruptsHeld held;
    size_t placed = 0;
    int error = 0;
    for (; placed < files_.size() && error == 0; ++placed) {
        PendingFile& file = files_[placed];
        const char* temporary = file.temporary.c_str();
        const char* target = file.path.c_str();
        struct stat existing {};
        if (::lstat(target, &existing) != 0) {
            if (errno != ENOENT) {
                error = errno;
            } else if (::rename(temporary, target) != 0) {
                error = errno;
            } else {
                file.placement = Placement::created;
            }
            continue;
        }
        if (S_ISDIR(existing.st_mode)) {
            error = EISDIR;
            continue;
        }
        // The previous file takes the temporary name, from which it can be put back.
        if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            file.placement = Placement::exchanged;
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = errno;
            continue;
        }
        // A file system that cannot exchange two names: move the previous file aside first.
        for (int attempt = 0; attempt < aside_name_attempts && file.aside.empty(); ++attempt) {
            std::filesystem::path candidate =
                numbered_name(file.path, temporary_name_attempts + attempt);
            struct stat taken {};
            if (::lstat(candidate.c_str(), &taken) != 0 && errno == ENOENT) {
                file.aside = std::move(candidate);
            }
        }
        if (file.aside.empty() || (file.aside_slot = register_file(file.aside)) < 0) {
            error = EEXIST;
        } else if (::rename(target, file.aside.c_str()) != 0) {
            error = errno;
        } else if (::rename(temporary, target) != 0) {
            error = errno;
            ::rename(file.aside.c_str(), target);
        } else {
            file.placement = Placement::moved_aside;
            continue;
        }
        unregister_file(file.aside_slot);
        file.aside.clear();
    }
    if (error == 0) {
        error = locks.flush();
    }
    if (error == 0) {
        for (PendingFile& file : files_) {
            if (file.placement == Placement::exchanged) {
                ::unlink(file.temporary.c_str());
            } else if (file.placement == Placement::moved_aside) {
                ::unlink(file.aside.c_str());
            }
            unregister_file(file.temporary_slot);
            unregister_file(file.aside_slot);
        }
        files_.clear();
        return;
    }

    // Put back what was replaced, the last first.
    const std::filesystem::path failed = files_[placed - 1].path;
    std::string kept;
    for (size_t i = placed; i-- > 0;) {
        PendingFile& file = files_[i];
        bool restored = true;
        switch (file.placement) {
            case Placement::none:
                break;
            case Placement::created:
                restored = ::unlink(file.path.c_str()) == 0 || errno == ENOENT;
                unregister_file(file.temporary_slot);
                break;
            case Placement::exchanged:
                restored = ::renameat2(AT_FDCWD, file.temporary.c_str(), AT_FDCWD,
                                       file.path.c_str(), RENAME_EXCHANGE) == 0;
                if (!restored) {
                    // The temporary name holds the previous file: keep it.
                    unregister_file(file.temporary_slot);
                    kept += "; the previous " + file.path.string() + " is kept as " +
                            file.temporary.string();
                }
                break;
            case Placement::moved_aside:
                restored = ::rename(file.aside.c_str(), file.path.c_str()) == 0;
                unregister_file(file.temporary_slot);
                if (!restored) {
                    kept += "; the previous " + file.path.string() + " is kept as " +
                            file.aside.string();
                }
                unregister_file(file.aside_slot);
                break;
        }
        file.placement = Placement::none;
    }
    remove_temporaries(0);
    files_.clear();
    fail(failed, error, kept);
}

void ResultFiles::remove_temporaries(size_t first) {
    const InterruptsHeld held;
    for (size_t i = first; i < files_.size(); ++i) {
        if (files_[i].temporary_slot >= 0) {
            ::unlink(files_[i].temporary.c_str());
            unregister_file(files_[i].temporary_slot);
        }
    }
}

void write_result_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    ResultFiles files;
    files.add(path, bytes);
    files.commit();
}

void check_result_name(const std::filesystem::path& path) {
    long name_limit = ::pathconf(folder_of(path).c_str(), _PC_NAME_MAX);
    if (name_limit <= 0) {
        name_limit = NAME_MAX;
    }
    const std::string longest_suffix = std::string(temporary_marker) + std::to_string(::getpid()) +
                                       "-" + std::string(longest_name_number);
    const size_t name = path.filename().native().size() + longest_suffix.size();
    const size_t whole = path.native().size() + longest_suffix.size();
    if (name > static_cast<size_t>(name_limit) || whole >= PATH_MAX) {
        fail(path, ENAMETOOLONG);
    }
}

void end_cleanly_on_interrupt(const char* message_prefix) {
    interrupt_message_prefix = message_prefix;
    struct sigaction action {};
    action.sa_handler = end_on_interrupt;
    action.sa_flags = SA_RESTART;
    action.sa_mask = interrupt_set();
    for (const Interrupt& interrupt : interrupts) {
        struct sigaction previous {};
        ::sigaction(interrupt.signal, nullptr, &previous);
        // A signal that the caller of the program chose to ignore (nohup: SIGHUP) stays ignored.
        if (previous.sa_handler != SIG_IGN) {
            ::sigaction(interrupt.signal, &action, nullptr);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ryn::programs
