/*
 * Stores responses by request id and evicts from the front of `evictionOrder` until both bounds
 * hold or only pinned entries remain.
 */
#include "cli/replay_cache.h"

namespace vr {

ReplayCache::ReplayCache(std::size_t maxEntries, std::size_t maxResponseBytes)
    : maxEntries(maxEntries), maxResponseBytes(maxResponseBytes) {}

const ReplayCache::Entry* ReplayCache::find(const std::string& requestId) const {
    auto found = entries.find(requestId);
    return found == entries.end() ? nullptr : &found->second;
}

// The id must be new, because `emplace` would keep an old entry while `bytes` still grew.
void ReplayCache::insert(const std::string& requestId, Entry entry, bool pinned) {
    if (entry.response.size() > maxResponseBytes) return;
    bytes += entry.response.size();
    entries.emplace(requestId, std::move(entry));
    if (!pinned) evictionOrder.push_back(requestId);
    while ((entries.size() > maxEntries || bytes > maxResponseBytes) && !evictionOrder.empty()) evictOldest();
}

void ReplayCache::evictOldest() {
    auto oldest = entries.find(evictionOrder.front());
    // Subtracted before the erase, which destroys the response.
    bytes -= oldest->second.response.size();
    entries.erase(oldest);
    evictionOrder.pop_front();
}

}  // namespace vr
