#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace snn {

// Where each crossbar row, or each column, sits. A row or column keeps the key it was created
// with for life, and what refers to it stores the key: a swap then changes two entries of this
// table instead of every cell or index entry that names either of the two.
class KeyOrder {
public:
    uint32_t key_at(unsigned long position) const { return keys_[position]; }
    unsigned long position_of(uint32_t key) const { return positions_[key]; }
    unsigned long size() const { return keys_.size(); }

    // Appends a position at the end; its key is the number of positions before it.
    void add() {
        const auto key = static_cast<uint32_t>(keys_.size());
        keys_.push_back(key);
        positions_.push_back(key);
    }
    void swap(unsigned long a, unsigned long b) {
        std::swap(keys_[a], keys_[b]);
        positions_[keys_[a]] = static_cast<uint32_t>(a);
        positions_[keys_[b]] = static_cast<uint32_t>(b);
    }
    // Puts `key` at `position`; callers place every key of a permutation in turn.
    void place(unsigned long position, uint32_t key) {
        keys_[position] = key;
        positions_[key] = static_cast<uint32_t>(position);
    }

private:
    std::vector<uint32_t> keys_;
    std::vector<uint32_t> positions_;
};

}  // namespace snn
