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

// The entries by the value of each of their four rows: an entry's cheapest
// successors share rows with it, wherever they are in sorted order. Taken
// entries leave the buckets as they are met.
class RowBuckets {
public:
    explicit RowBuckets(const std::vector<Etc1sSelectors>& entries) {
        for (int row = 0; row < 4; ++row) buckets_[row].resize(256);
        for (uint32_t i = 0; i < entries.size(); ++i)
            for (int row = 0; row < 4; ++row) buckets_[row][(entries[i] >> (8 * row)) & 0xff].push_back(i);
    }

    // Calls look(i) for up to `limit` entries not taken that share each row
    // with `entry`.
    template <typename Look>
    void forSharingRows(Etc1sSelectors entry, const std::vector<bool>& taken, int limit, Look&& look) {
        for (int row = 0; row < 4; ++row) {
            std::vector<uint32_t>& bucket = buckets_[row][(entry >> (8 * row)) & 0xff];
            size_t kept = 0, read = 0;
            for (int looked = 0; read < bucket.size() && looked < limit; ++read) {
                if (taken[bucket[read]]) continue;
                bucket[kept++] = bucket[read];
                look(bucket[read]);
                ++looked;
            }
            bucket.erase(bucket.begin() + kept, bucket.begin() + read);
        }
    }

private:
    std::vector<std::vector<uint32_t>> buckets_[4];
};

// Entries looked at in each row's bucket per step.
constexpr int kBucketLooks = 64;

}  // namespace

void orderSelectorCodebook(std::vector<Etc1sSelectors>& selectors, std::span<std::vector<uint32_t>*> indices) {
    // Sorted on the rows, first row most significant: entries that share
    // rows come together. Then a greedy chain, each step to the cheapest of
    // the entries not yet taken that share a row with the last one, or of
    // the next few in that order.
    std::vector<uint8_t> used(selectors.size(), 0);
    for (const std::vector<uint32_t>* list : indices)
        for (uint32_t i : *list) used[i] = 1;
    std::vector<Etc1sSelectors> sorted;
    for (size_t i = 0; i < selectors.size(); ++i)
        if (used[i]) sorted.push_back(selectors[i]);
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
    std::vector<bool> taken(count, false);
    RowBuckets buckets(sorted);
    std::vector<Etc1sSelectors> chain;
    chain.reserve(count);
    uint32_t at = next[count];
    while (at != count) {
        take(at);
        taken[at] = true;
        chain.push_back(sorted[at]);
        uint32_t best = next[count];
        int bestCost = INT32_MAX;
        auto consider = [&](uint32_t c) {
            const int cost = deltaCost(sorted[at], sorted[c]);
            if (cost < bestCost || (cost == bestCost && c < best)) bestCost = cost, best = c;
        };
        int looked = 0;
        for (uint32_t c = next[count]; c != count && looked < kChainWindow; c = next[c], ++looked) consider(c);
        buckets.forSharingRows(sorted[at], taken, kBucketLooks, consider);
        at = best;
    }

    // Renumber the slices' indices through the entries' values.
    std::vector<std::pair<Etc1sSelectors, uint32_t>> position(count);
    for (uint32_t i = 0; i < count; ++i) position[i] = {chain[i], i};
    std::sort(position.begin(), position.end());
    std::vector<uint32_t> renumber(selectors.size());
    for (size_t i = 0; i < selectors.size(); ++i)
        if (used[i])
            renumber[i] = std::lower_bound(position.begin(), position.end(), std::make_pair(selectors[i], 0u))->second;
    for (std::vector<uint32_t>* list : indices)
        for (uint32_t& i : *list) i = renumber[i];
    selectors = std::move(chain);
}

}  // namespace vr::texcodec
