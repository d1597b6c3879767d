/*
 * Packs the input rows of one neuron, grouped by synapse weight, into a chain of bins, each
 * holding at most Capacity rows and MaxWeights items. DynamicKnapsack keeps the bins in a list
 * together with a WeightChunkIndex that records the row count of every item, per weight, across
 * all bins. Each change to an item is mirrored in that index in the same step, either through
 * replace_chunk or by a direct insert. Rows are added with add_from_container and removed with
 * delete_weights or pop_front; after delete_weights, repack_ pulls later rows forward into earlier
 * bins. pack_remainder plans rows for a block on a copy of the index and changes nothing.
 */
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace snn {

// Rows of one weight: (weight, count).
using WeightChunk = std::pair<int, unsigned>;
// For every weight, the counts of its chunks over all bins of a neuron.
using WeightChunkIndex = std::unordered_map<int, std::multiset<unsigned>>;

namespace knapsack_detail {

// Swaps one chunk of `old_count` rows for `new_count` in the weight's multiset. A new count of 0
// just drops the chunk, and a weight left with no chunks is erased, so the index never holds an
// empty set. Example: {7, 3} with 7 -> 4 gives {4, 3}.
inline void replace_chunk(WeightChunkIndex& index, int weight, unsigned old_count,
                          unsigned new_count) {
    auto& chunks = index[weight];
    chunks.erase(chunks.find(old_count));
    if (new_count != 0) chunks.insert(new_count);
    if (chunks.empty()) index.erase(weight);
}

}  // namespace knapsack_detail

// One part of a neuron: at most Capacity input rows of at most MaxWeights distinct weights.
template <int Capacity, int MaxWeights>
class Knapsack {
public:
    int capacity() const { return capacity_; }
    int free() const { return free_; }
    int used() const { return capacity_ - free_; }
    const std::vector<WeightChunk>& items() const { return items_; }
    // Counts items, not distinct weights, so two items of one weight would use two slots.
    bool full_of_weights() const { return static_cast<int>(items_.size()) >= max_weights_; }

    // Does no checks: callers make sure `count` fits in free() and that a slot is left, and they
    // update the index themselves.
    void add_item(int weight, unsigned count) {
        items_.emplace_back(weight, count);
        free_ -= static_cast<int>(count);
    }

    // Removes from this bin, item by item, the rows that `amounts` still asks for.
    void delete_weights(std::unordered_map<int, unsigned>& amounts, WeightChunkIndex& index) {
        for (auto item = items_.begin(); item != items_.end();) {
            auto amount = amounts.find(item->first);
            if (amount == amounts.end()) {
                ++item;
                continue;
            }
            // Rows asked for (a) are set against rows held (c). Example: asked 3 of weight 5 with
            // item (5, 7), the item shrinks to (5, 4), index chunk 7 becomes 4, and the request is
            // settled. If 9 were asked instead, the item goes and 2 rows stay asked for later
            // items and bins.
            const unsigned a = amount->second;
            const unsigned c = item->second;
            if (a < c) {
                item->second = c - a;
                free_ += static_cast<int>(a);
                knapsack_detail::replace_chunk(index, item->first, c, c - a);
                // The request is met, so later items of this weight in the bin are left alone.
                amounts.erase(amount);
                ++item;
            } else {
                free_ += static_cast<int>(c);
                knapsack_detail::replace_chunk(index, item->first, c, 0);
                amount->second = a - c;
                if (amount->second == 0) amounts.erase(amount);
                item = items_.erase(item);
            }
        }
    }

    // Moves rows of the first item of `source` into this bin. True when this bin can take no
    // more from `source` (full, or out of weight slots), false when the item moved whole and
    // room is left.
    bool add_to_last(Knapsack& source, WeightChunkIndex& index) {
        // A full bin takes nothing. The source's front item must exist, which repack_ ensures by
        // skipping empty sources.
        if (free_ == 0) return true;
        auto& [weight, count] = source.items_.front();
        const unsigned free_rows = static_cast<unsigned>(free_);
        // An item of the same weight at the end of this bin grows instead of opening a new item,
        // so no slot is needed. Example: free 3, last (4, 5), source front (4, 5): 3 rows move,
        // last becomes (4, 8), the front becomes (4, 2), index {5, 5} becomes {8, 2}, and true is
        // returned.
        if (!items_.empty() && items_.back().first == weight) {
            auto& last = items_.back();
            const unsigned moved = std::min(count, free_rows);
            knapsack_detail::replace_chunk(index, weight, last.second, 0);
            knapsack_detail::replace_chunk(index, weight, count, 0);
            last.second += moved;
            index[weight].insert(last.second);
            const unsigned left = count - moved;
            if (left != 0) index[weight].insert(left);
            free_ -= static_cast<int>(moved);
            source.free_ += static_cast<int>(moved);
            // Uses the count before it is reduced: this bin is full exactly when the item held at
            // least its free rows.
            const bool filled = count >= free_rows;
            if (left == 0) {
                source.items_.erase(source.items_.begin());
            } else {
                count = left;
            }
            return filled;
        }
        // A new item needs a slot; without one, this bin can take nothing more.
        if (full_of_weights()) return true;
        // The item is split: this bin takes exactly its free rows, the rest stays at the source
        // front, and the index chunk is split the same way. On an exact fit, the index already
        // holds the right chunk.
        if (count >= free_rows) {
            if (count != free_rows) {
                knapsack_detail::replace_chunk(index, weight, count, free_rows);
                index[weight].insert(count - free_rows);
            }
            items_.emplace_back(weight, free_rows);
            free_ = 0;
            source.free_ += static_cast<int>(free_rows);
            if (count == free_rows) {
                source.items_.erase(source.items_.begin());
            } else {
                count -= free_rows;
            }
            return true;
        }
        // The whole item fits with room left, so false lets the caller offer the next source item
        // to this bin.
        items_.emplace_back(weight, count);
        free_ -= static_cast<int>(count);
        source.free_ += static_cast<int>(count);
        source.items_.erase(source.items_.begin());
        return false;
    }

private:
    int capacity_ = Capacity;
    int max_weights_ = MaxWeights;
    // Rows left; every method that changes items keeps this equal to capacity_ minus the sum of
    // item counts.
    int free_ = Capacity;
    std::vector<WeightChunk> items_;
};

// The parts that one neuron still needs: bins of at most Capacity rows and MaxWeights weights,
// filled next fit from the largest weight group down, a group that does not fit being split.
template <int Capacity, int MaxWeights>
class DynamicKnapsack {
public:
    using Bin = Knapsack<Capacity, MaxWeights>;

    const std::list<Bin>& bins() const { return knapsacks_; }
    size_t size() const { return knapsacks_.size(); }
    bool empty() const { return knapsacks_.empty(); }
    const WeightChunkIndex& weight_chunks() const { return weight_chunks_; }

    // Always starts a fresh bin, so rows never join a bin filled by an earlier call. Example with
    // Capacity 512 and MaxWeights 3: [(3, 700), (1, 100)] gives bins [(3, 512)] and [(3, 188), (1,
    // 100)] with 224 rows free, and the index {3: {512, 188}, 1: {100}}.
    void add_from_container(std::vector<WeightChunk>&& counts) {
        if (counts.empty()) return;
        knapsacks_.emplace_back();
        for (auto [weight, count] : counts) {
            while (true) {
                Bin* last = &knapsacks_.back();
                if (last->free() == 0 || last->full_of_weights()) {
                    knapsacks_.emplace_back();
                    last = &knapsacks_.back();
                }
                const unsigned free_rows = static_cast<unsigned>(last->free());
                if (count <= free_rows) {
                    last->add_item(weight, count);
                    weight_chunks_[weight].insert(count);
                    break;
                }
                last->add_item(weight, free_rows);
                weight_chunks_[weight].insert(free_rows);
                count -= free_rows;
                knapsacks_.emplace_back();
            }
        }
    }

    // Needs at least one bin. Drops the first bin's chunks from the index before the bin goes, and
    // returns true when no bin is left.
    bool pop_front() {
        for (const auto& [weight, count] : knapsacks_.front().items()) {
            knapsack_detail::replace_chunk(weight_chunks_, weight, count, 0);
        }
        knapsacks_.pop_front();
        return knapsacks_.empty();
    }

    // Bins are drained in order, so requested rows come from the earliest bins first. Emptied bins
    // are dropped, and repack_ then moves later rows forward. Returns true when the neuron has no
    // rows left.
    bool delete_weights(std::unordered_map<int, unsigned>& amounts) {
        for (auto bin = knapsacks_.begin(); bin != knapsacks_.end();) {
            bin->delete_weights(amounts, weight_chunks_);
            bin = bin->items().empty() ? knapsacks_.erase(bin) : std::next(bin);
        }
        repack_();
        return knapsacks_.empty();
    }

    // Which further rows (weight -> count) a neuron with a part at every position should bring
    // into a block whose fixed rows give it `fixed`; no value when the block cannot complete it.
    std::optional<std::unordered_map<int, unsigned>> pack_remainder(
        const std::unordered_map<int, std::vector<unsigned long>>& fixed,
        unsigned free_rows) const {
        // Planning works on a copy of the index, so the knapsack itself stays unchanged.
        WeightChunkIndex chunks = weight_chunks_;
        // Chunks are picked until their number matches the item count of the last bin.
        const size_t last_items = knapsacks_.empty() ? 0 : knapsacks_.back().items().size();
        std::unordered_set<int> kept;
        size_t picked = 0;
        // The block's fixed rows of each weight consume that weight's smallest chunks first. A
        // chunk covered whole counts as picked, and a partly covered one shrinks. Example: chunks
        // {3, 5} with 4 fixed rows: 3 is picked and 5 becomes 4. A fixed weight absent from the
        // index makes at() throw std::out_of_range.
        for (const auto& [weight, rows] : fixed) {
            kept.insert(weight);
            auto& weight_chunks = chunks.at(weight);
            size_t left = rows.size();
            while (left > 0 && !weight_chunks.empty()) {
                const unsigned chunk = *weight_chunks.begin();
                weight_chunks.erase(weight_chunks.begin());
                if (chunk <= left) {
                    ++picked;
                    left -= chunk;
                } else {
                    weight_chunks.insert(chunk - static_cast<unsigned>(left));
                    left = 0;
                }
            }
            if (weight_chunks.empty()) chunks.erase(weight);
        }

        std::unordered_map<int, unsigned> result;
        // Fixed weights and chosen weights both take slots. Once they fill all MaxWeights slots,
        // only those weights may supply rows; otherwise any weight with chunks left may. Each
        // listed weight has a non-empty set, because emptied sets are erased.
        auto candidates = [&]() {
            std::vector<int> weights;
            if (kept.size() == static_cast<size_t>(MaxWeights)) {
                for (int weight : kept) {
                    if (chunks.count(weight) != 0) weights.push_back(weight);
                }
            } else {
                for (const auto& entry : chunks) weights.push_back(entry.first);
            }
            return weights;
        };
        // Before the last pick, the smallest fitting chunk wins, and using up the free rows makes
        // the plan infeasible. The last pick takes the largest fitting chunk. Example on the last
        // pick: free 10 and chunks {4, 12}: 12 is too big, so 4 is offered.
        while (picked < last_items) {
            const bool last_pass = picked + 1 == last_items;
            std::optional<WeightChunk> winner;
            for (int weight : candidates()) {
                const auto& weight_chunks = chunks.at(weight);
                if (last_pass) {
                    // The largest chunk that fits, else the second largest when that fits.
                    std::optional<unsigned> offer;
                    auto largest = weight_chunks.rbegin();
                    if (*largest <= free_rows) {
                        offer = *largest;
                    } else if (weight_chunks.size() > 1 && *std::next(largest) <= free_rows) {
                        offer = *std::next(largest);
                    }
                    if (!offer) continue;
                    if (!winner || *offer > winner->second) winner = WeightChunk{weight, *offer};
                    if (*offer == free_rows) break;
                } else {
                    // An oversized chunk is no candidate: taking it would wrap the free rows.
                    const unsigned smallest = *weight_chunks.begin();
                    if (smallest > free_rows) continue;
                    if (!winner || smallest < winner->second)
                        winner = WeightChunk{weight, smallest};
                    if (smallest == 1) break;
                }
            }
            if (!winner) return std::nullopt;
            const auto [weight, count] = *winner;
            kept.insert(weight);
            free_rows -= count;
            if (free_rows == 0 && !last_pass) return std::nullopt;
            result[weight] += count;
            auto& weight_chunks = chunks.at(weight);
            weight_chunks.erase(count);
            if (weight_chunks.empty()) chunks.erase(weight);
            ++picked;
        }
        // Rows still free are filled from the candidate with the largest chunk, capped at the free
        // rows; the search stops at the first chunk that covers them. Example: 6 free rows and a
        // largest chunk of 9 adds 6.
        if (free_rows != 0) {
            std::optional<WeightChunk> best;
            for (int weight : candidates()) {
                const unsigned largest = *chunks.at(weight).rbegin();
                if (!best || largest > best->second) best = WeightChunk{weight, largest};
                if (largest >= free_rows) break;
            }
            if (best) result[best->first] += std::min(best->second, free_rows);
        }
        return result;
    }

private:
    // Next-fit compaction. Destination and source stay neighbours, because only empty bins between
    // them are erased. When the destination fills, both advance, so the partly drained source
    // becomes the next destination and the order of rows is kept.
    void repack_() {
        if (knapsacks_.empty()) return;
        auto destination = knapsacks_.begin();
        auto source = std::next(destination);
        while (true) {
            while (source != knapsacks_.end() && source->items().empty()) {
                source = knapsacks_.erase(source);
            }
            if (source == knapsacks_.end()) {
                // A source emptied exactly as it filled the destination becomes the next
                // destination; when nothing follows it, it is dropped here.
                if (destination->items().empty()) knapsacks_.erase(destination);
                return;
            }
            if (destination->add_to_last(*source, weight_chunks_)) {
                ++destination;
                ++source;
            }
        }
    }

    std::list<Bin> knapsacks_;
    // Kept in step with knapsacks_: one chunk per item, holding that item's row count.
    WeightChunkIndex weight_chunks_;
};

}  // namespace snn
