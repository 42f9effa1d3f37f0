#include "texcodec/etc1s_order.h"

#include <algorithm>
#include <bit>

namespace vr::texcodec {
namespace {

// Bits the XOR of two entries is likely to cost: a row that does not change
// codes in a short symbol; one that does costs about a bit per changed bit.
int deltaCost(Etc1sSelectors a, Etc1sSelectors b) {
    const uint32_t x = a ^ b;
    int cost = 0;
    for (int row = 0; row < 4; ++row) {
        const uint32_t byte = (x >> (8 * row)) & 0xff;
        if (byte) cost += 2 + std::popcount(byte);
    }
    return cost;
}

// How far ahead of the chain's end, in sorted order, the next entry is looked for.
constexpr int kChainWindow = 48;

}  // namespace

void orderSelectorCodebook(std::vector<Etc1sSelectors>& selectors, std::span<std::vector<uint32_t>*> indices) {
    // Sorted on the rows, first row most significant: entries that share
    // rows come together. Then a greedy chain through that order, each step
    // to the cheapest of the next few entries not yet taken.
    std::vector<Etc1sSelectors> sorted;
    for (const std::vector<uint32_t>* list : indices)
        for (uint32_t i : *list) sorted.push_back(selectors[i]);
    auto rowKey = [](Etc1sSelectors s) {
        return (s & 0xff) << 24 | ((s >> 8) & 0xff) << 16 | ((s >> 16) & 0xff) << 8 | s >> 24;
    };
    std::sort(sorted.begin(), sorted.end(), [&](Etc1sSelectors a, Etc1sSelectors b) { return rowKey(a) < rowKey(b); });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    const size_t count = sorted.size();
    std::vector<uint32_t> next(count + 1), previous(count + 1);  // unvisited list; count is its head
    for (size_t i = 0; i <= count; ++i) next[i] = uint32_t((i + 1) % (count + 1)), previous[i] = uint32_t((i + count) % (count + 1));
    auto take = [&](uint32_t i) {
        next[previous[i]] = next[i];
        previous[next[i]] = previous[i];
    };
    std::vector<Etc1sSelectors> chain;
    chain.reserve(count);
    uint32_t at = next[count];
    while (at != count) {
        take(at);
        chain.push_back(sorted[at]);
        uint32_t best = next[count];
        int bestCost = INT32_MAX;
        int looked = 0;
        for (uint32_t c = next[count]; c != count && looked < kChainWindow; c = next[c], ++looked) {
            const int cost = deltaCost(sorted[at], sorted[c]);
            if (cost < bestCost) bestCost = cost, best = c;
        }
        at = best;
    }

    // Renumber the slices' indices through the entries' values.
    std::vector<std::pair<Etc1sSelectors, uint32_t>> position(count);
    for (uint32_t i = 0; i < count; ++i) position[i] = {chain[i], i};
    std::sort(position.begin(), position.end());
    for (std::vector<uint32_t>* list : indices)
        for (uint32_t& i : *list)
            i = std::lower_bound(position.begin(), position.end(), std::make_pair(selectors[i], 0u))->second;
    selectors = std::move(chain);
}

}  // namespace vr::texcodec
