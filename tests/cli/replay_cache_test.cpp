/*
 * Pins the eviction rule of ReplayCache: the oldest unpinned entries leave first once the entry
 * count or the sum of response sizes passes its bound. A table feeds insert sequences to a fresh
 * cache and compares the ids that find still returns, while a second test stores an evicted id
 * again.
 */
#include "cli/replay_cache.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

struct Insert {
    std::string id;
    std::size_t bytes;
    bool pinned = false;
};

struct Case {
    const char* name;
    std::size_t maxEntries, maxBytes;
    std::vector<Insert> inserts;
    std::vector<std::string> kept;
};

TEST(ReplayCache, EvictsOldestWithinItsBounds) {
    // With 30 bytes allowed, 10 + 10 + 25 drops both older entries, going from 45 to 35 to 25, and
    // a total of exactly 30 drops none. A 31-byte entry is not kept and leaves the other in place.
    // With a pinned 15, 10 + 15 + 10 = 35 drops the unpinned 10.
    const Case cases[] = {
        {"under both bounds", 4, 100, {{"a", 10}, {"b", 10}, {"c", 10}}, {"a", "b", "c"}},
        {"entry count", 2, 100, {{"a", 10}, {"b", 10}, {"c", 10}}, {"b", "c"}},
        {"response bytes", 10, 25, {{"a", 10}, {"b", 10}, {"c", 10}}, {"b", "c"}},
        {"exactly the byte budget", 10, 30, {{"a", 10}, {"b", 10}, {"c", 10}}, {"a", "b", "c"}},
        {"one large entry evicts several", 10, 30, {{"a", 10}, {"b", 10}, {"c", 25}}, {"c"}},
        {"over the budget alone", 10, 30, {{"a", 10}, {"b", 31}}, {"a"}},
        {"pinned is never evicted", 2, 100, {{"job", 10, true}, {"a", 10}, {"b", 10}, {"c", 10}}, {"job", "c"}},
        {"pinned counts toward bytes", 10, 30, {{"a", 10}, {"job", 15, true}, {"b", 10}}, {"job", "b"}},
    };
    for (const Case& c : cases) {
        ReplayCache cache(c.maxEntries, c.maxBytes);
        // Only response text counts toward the byte total, not the hash or the id.
        std::size_t keptBytes = 0;
        for (const Insert& insert : c.inserts)
            cache.insert(insert.id, {"hash-" + insert.id, std::string(insert.bytes, 'r')}, insert.pinned);
        for (const Insert& insert : c.inserts) {
            bool expected = std::find(c.kept.begin(), c.kept.end(), insert.id) != c.kept.end();
            const ReplayCache::Entry* entry = cache.find(insert.id);
            EXPECT_EQ(entry != nullptr, expected) << c.name << ": " << insert.id;
            if (!entry) continue;
            EXPECT_EQ(entry->commandHash, "hash-" + insert.id);
            keptBytes += entry->response.size();
        }
        EXPECT_EQ(cache.size(), c.kept.size()) << c.name;
        EXPECT_EQ(cache.responseBytes(), keptBytes) << c.name;
    }
}

TEST(ReplayCache, EvictedIdIsNewAgain) {
    ReplayCache cache(1, 100);
    cache.insert("a", {"h1", "first"}, false);
    cache.insert("b", {"h2", "second"}, false);
    ASSERT_EQ(cache.find("a"), nullptr);
    cache.insert("a", {"h3", "third"}, false);
    ASSERT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(cache.find("a")->commandHash, "h3");
    EXPECT_EQ(cache.find("b"), nullptr);
}

}  // namespace
}  // namespace vr
