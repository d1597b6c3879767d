/*
 * Reads headerless files of little-endian 32-bit integers into vectors, never taking more than the
 * caller can use. A regular file is sized by fstat and read in one pass only when it fits the
 * caller's limit. A pipe or device is read in doubling chunks until it ends or outgrows the limit.
 * read_int32_input takes its limit from input_byte_limit, and Descriptor closes the file on every
 * return and throw.
 */
#include "int32_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <stdexcept>

namespace ryn::programs {

namespace {

// The result files are written from the values' bytes as well.
static_assert(std::endian::native == std::endian::little,
              "the integer files are little-endian and are copied byte for byte");

constexpr uint64_t value_bytes = sizeof(int32_t);
// Values a stream's buffer starts with; it doubles as the stream goes on.
constexpr uint64_t first_stream_values = 16 * 1024;

// Owns one descriptor and closes it once on destruction. A failed open (negative) is never closed,
// and copying is deleted so no second close can happen.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Reads into `bytes` until it is full or the file ends; the bytes read.
uint64_t read_up_to(int descriptor, char* bytes, uint64_t size, const std::filesystem::path& path) {
    // Short reads are continued and EINTR is retried, so fewer than size bytes come back only at
    // end of file.
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, bytes + done, size - done);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(fmt::format("Cannot read {}: {}", path.string(),
                                                 std::generic_category().message(errno)));
        }
        done += static_cast<uint64_t>(got);
    }
    return done;
}

// A failed or unlimited limit yields UINT64_MAX, which never lowers the minimum in
// input_byte_limit.
uint64_t limit_of(int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return UINT64_MAX;
    }
    return limit.rlim_cur;
}

}  // namespace

std::optional<Int32File> read_int32_file(const std::filesystem::path& path,
                                         const std::string& length_message, uint64_t max_values) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // A directory opens like a file but reads as nothing.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    Int32File result;
    if (S_ISREG(status.st_mode)) {
        const auto size = static_cast<uint64_t>(status.st_size);
        if (size % value_bytes != 0) {
            throw std::runtime_error(length_message);
        }
        result.count = size / value_bytes;
        // With max_values 0, as for the readout weights, any non-empty regular file stops here
        // unread.
        if (result.count > max_values) {
            return result;
        }
        result.values.resize(result.count);
        const uint64_t got =
            read_up_to(file.get(), reinterpret_cast<char*>(result.values.data()), size, path);
        // A file that shrank while it was read holds what was read.
        if (got % value_bytes != 0) {
            throw std::runtime_error(length_message);
        }
        // A file that grew after fstat is read only up to its earlier size.
        result.values.resize(got / value_bytes);
        result.count = result.values.size();
        return result;
    }
    // A stream: one value more than asked for shows that it is too long.
    const uint64_t most = max_values + 1;
    uint64_t got = 0;
    for (;;) {
        const uint64_t capacity =
            std::min(most, std::max(first_stream_values, 2 * result.values.size()));
        result.values.resize(capacity);
        const uint64_t wanted = capacity * value_bytes - got;
        const uint64_t read = read_up_to(
            file.get(), reinterpret_cast<char*>(result.values.data()) + got, wanted, path);
        got += read;
        if (read < wanted) {
            break;
        }
        if (got > max_values * value_bytes) {
            throw std::runtime_error(fmt::format(
                "Input {} is a stream of more than {} bytes, more than the request can use",
                path.string(), max_values * value_bytes));
        }
    }
    if (got % value_bytes != 0) {
        throw std::runtime_error(length_message);
    }
    result.values.resize(got / value_bytes);
    // Releases the spare capacity left by doubling.
    result.values.shrink_to_fit();
    result.count = result.values.size();
    return result;
}

uint64_t input_byte_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    uint64_t memory = pages > 0 && page_size > 0
                          ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                          : UINT64_MAX;
    memory = std::min({memory, limit_of(RLIMIT_AS), limit_of(RLIMIT_DATA)});
    // When no memory size or limit is known, this is UINT64_MAX / 4.
    return memory / 4;
}

std::optional<std::vector<int32_t>> read_int32_input(const std::filesystem::path& path,
                                                     const std::string& length_message) {
    const uint64_t limit = input_byte_limit();
    std::optional<Int32File> file = read_int32_file(path, length_message, limit / value_bytes);
    if (!file) {
        return std::nullopt;
    }
    // Only a regular file over the limit reaches this, since a stream over the limit has already
    // thrown. Its count is known but its values were never read.
    if (file->count > file->values.size()) {
        throw std::runtime_error(
            fmt::format("Input {} holds {} bytes, more than the {} bytes that this machine's "
                        "memory can take",
                        path.string(), file->count * value_bytes, limit));
    }
    return std::move(file->values);
}

}  // namespace ryn::programs
