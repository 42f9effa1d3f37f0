#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <string>

namespace vr {

// The stop request shared between whoever drives a render and the render:
// pause first, then cancel. Set and cleared with release stores, read with
// acquire loads; cancel wins when both are set.
struct Control {
    std::atomic<bool> pause{false};
    std::atomic<bool> cancel{false};
};

// Where a render (and the frame channel) report their events: an event kind
// and its JSON payload. The caller decides what becomes of each.
using EventSink = std::function<void(const std::string& kind, const nlohmann::json& payload)>;

}  // namespace vr
