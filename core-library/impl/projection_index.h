#pragma once

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace ryn::core {

// Inserts through the first view, and so into all of them; a connection whose synapse number is
// already present is refused by the unique view and ignored.
template <class IndexContainer, class ConnectionT>
void insert_to_index(IndexContainer& index, const ConnectionT& connection) {
    index.template get<0>().insert(connection);
}

// Every entry whose key in the tagged view equals neuron_index, in O(result).
template <class Tag, class IndexContainer>
auto find_by_type(const IndexContainer& index, size_t neuron_index) {
    return index.template get<Tag>().equal_range(neuron_index);
}

template <class Tag, class IndexContainer>
std::vector<size_t> find_indexes_by_type(const IndexContainer& index, size_t neuron_index) {
    const auto [first, last] = find_by_type<Tag>(index, neuron_index);
    std::vector<size_t> result;
    for (auto it = first; it != last; ++it) {
        result.push_back(it->index_);
    }
    return result;
}

// Removes the elements at the given positions (ascending, distinct, in range) in one compaction
// pass; the kept elements keep their order.
template <class Element>
void remove_by_index(std::vector<Element>& data, const std::vector<size_t>& positions) {
    if (positions.empty()) return;
    assert(positions.back() < data.size());
    auto next_removed = positions.begin();
    size_t kept = positions.front();
    for (size_t position = positions.front(); position < data.size(); ++position) {
        if (next_removed != positions.end() && *next_removed == position) {
            assert(next_removed + 1 == positions.end() || *(next_removed + 1) > position);
            ++next_removed;
        } else {
            data[kept++] = std::move(data[position]);
        }
    }
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(kept), data.end());
}

}  // namespace ryn::core
