#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/etc1s_block.h"

namespace vr::texcodec {

// Numbers codebook entries in the order blocks first use them: a new entry
// is then usually the previous index plus one, and entries neighbouring in
// the codebook come from neighbouring blocks, so both DPCM codes stay small.
// Entries no block uses are dropped.
template <typename Entry>
void numberByFirstUse(std::vector<Entry>& book, std::vector<uint32_t>& indices) {
    std::vector<uint32_t> rank(book.size(), UINT32_MAX);
    std::vector<Entry> ordered;
    ordered.reserve(book.size());
    for (uint32_t i : indices)
        if (rank[i] == UINT32_MAX) rank[i] = uint32_t(ordered.size()), ordered.push_back(book[i]);
    for (uint32_t& i : indices) i = rank[i];
    book = std::move(ordered);
}

// Orders the selector codebook so that each entry differs from the one
// before it in few bits: the codebook is coded as the XOR of neighbouring
// entries, while slices name selectors without reference to their order.
// Repeated entries merge and unused ones drop. `indices` are the slices' selector indices,
// renumbered in place.
void orderSelectorCodebook(std::vector<Etc1sSelectors>& selectors, std::span<std::vector<uint32_t>*> indices);

}  // namespace vr::texcodec
