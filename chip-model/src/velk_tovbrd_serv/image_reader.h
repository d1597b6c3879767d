#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <quorl/error.h>

namespace velk::nnhw {

// Reads an image from a buffer of known length; every read that would pass the end throws
// quorl::Error -9 "FILE CORRUPTED", since images come from files.
class ImageReader {
public:
    ImageReader(const char* data, std::size_t length) : data_(data), length_(length) {}

    template <typename T>
    T Read() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        ReadInto(&value, sizeof(T));
        return value;
    }
    void ReadInto(void* target, std::size_t size) {
        Require(size);
        std::memcpy(target, data_ + position_, size);
        position_ += size;
    }
    // Fails unless `size` more bytes are left, before anything is allocated for them.
    void Require(std::size_t size) const {
        if (size > Remaining()) Corrupted();
    }
    std::size_t Remaining() const { return length_ - position_; }
    std::size_t Position() const { return position_; }

    [[noreturn]] static void Corrupted() {
        throw quorl::Error(-9, __FILE__, __LINE__, "FILE CORRUPTED");
    }

private:
    const char* data_;
    std::size_t length_;
    std::size_t position_ = 0;
};

}  // namespace velk::nnhw
