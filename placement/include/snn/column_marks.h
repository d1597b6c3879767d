#pragma once

#include <bit>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

namespace snn {

// One bit per crossbar column, for searches that would otherwise visit column after column.
class ColumnMarks {
public:
    void set(unsigned long col, bool marked) {
        const size_t word = col / 64;
        if (word >= words_.size()) words_.resize(word + 1);
        const uint64_t bit = uint64_t{1} << (col % 64);
        words_[word] = marked ? words_[word] | bit : words_[word] & ~bit;
    }
    bool test(unsigned long col) const { return ((word_at_(col / 64) >> (col % 64)) & 1) != 0; }

    // The first marked column at or after `col`.
    std::optional<unsigned long> find_from(unsigned long col) const {
        size_t word = col / 64;
        if (word >= words_.size()) return std::nullopt;
        uint64_t bits = words_[word] & (~uint64_t{0} << (col % 64));
        while (bits == 0) {
            if (++word == words_.size()) return std::nullopt;
            bits = words_[word];
        }
        return word * 64 + static_cast<unsigned long>(std::countr_zero(bits));
    }

    // Bit i is set when column first + i is marked.
    template <size_t N>
    std::bitset<N> window(unsigned long first) const {
        static_assert(N % 64 == 0);
        const size_t first_word = first / 64;
        const unsigned shift = first % 64;
        std::bitset<N> marks;
        for (size_t i = 0; i < N / 64; ++i) {
            uint64_t bits = word_at_(first_word + i) >> shift;
            if (shift != 0) bits |= word_at_(first_word + i + 1) << (64 - shift);
            marks |= std::bitset<N>(bits) << (64 * i);
        }
        return marks;
    }

private:
    uint64_t word_at_(size_t word) const { return word < words_.size() ? words_[word] : 0; }

    std::vector<uint64_t> words_;
};

}  // namespace snn
