#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace vr {

// The successful responses of a session by request id, so a retransmitted
// command is answered again without running twice. Bounded by entry count
// and response bytes, oldest evicted first; a pinned entry (the job start)
// is never evicted. An evicted id is unknown again.
class ReplayCache {
public:
    struct Entry {
        std::string commandHash;
        std::string response;  // the canonical response line, without its line feed
    };

    ReplayCache(std::size_t maxEntries, std::size_t maxResponseBytes);

    const Entry* find(const std::string& requestId) const;

    // Keeps a new request id's response; one larger than the whole budget is not kept.
    void insert(const std::string& requestId, Entry entry, bool pinned);

    std::size_t size() const { return entries.size(); }
    std::size_t responseBytes() const { return bytes; }

private:
    void evictOldest();

    std::size_t maxEntries;
    std::size_t maxResponseBytes;
    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> evictionOrder;  // unpinned ids, oldest first
    std::size_t bytes = 0;
};

}  // namespace vr
