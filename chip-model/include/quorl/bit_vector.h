#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorl {

// A growable string of bits, bit i stored in byte i / 8 at position i % 8.
class BitVector {
public:
    BitVector() = default;

    void PushBack(bool bit) {
        if (size_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(1u << (size_ % 8));
        ++size_;
    }
    std::size_t Size() const { return size_; }
    const uint8_t* Bytes() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
    std::size_t size_ = 0;
};

}  // namespace quorl
