#pragma once

#include "engine/render/display_image.h"
#include "engine/render/film.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vr {

// A claimed live preview: the film as it stood, and the record "live.json"
// gives it, less the digest and length of the image it describes.
struct LiveSnapshot {
    std::filesystem::path output;
    Film film;
    int width = 0;
    int height = 0;
    DisplaySettings display;
    nlohmann::json record;
};

// Writes the live preview of a render on a thread of its own, so that no tile
// waits for an encoder: "live.png", then "live.json" with the digest and
// length of its bytes. The writer always takes the newest snapshot: one
// handed over while another is written waits, and a newer one replaces it
// before it starts. The first failed write stops the writer and is rethrown
// on the render's side by `busy`, `submit` and `settle`. The thread starts
// with the first snapshot and is joined by the destructor, which finishes the
// write under way and drops one not yet started.
class LivePreview {
public:
    LivePreview() = default;
    ~LivePreview();
    LivePreview(const LivePreview&) = delete;
    LivePreview& operator=(const LivePreview&) = delete;

    // Whether a snapshot is being written or waits for the writer.
    bool busy();

    // An empty film whose storage once held a snapshot (none at first), so
    // that a live film or snapshot needs no fresh allocation.
    Film spareFilm();

    void submit(LiveSnapshot snapshot);

    // Returns once every snapshot handed over is written or replaced.
    void settle();

private:
    void run();
    void rethrowFailure() const;
    void keepSpare(Film film);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<LiveSnapshot> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    // Enough for a pass's live film and its first snapshot while the pass's
    // last is written.
    static constexpr std::size_t maxSpares = 2;
    std::vector<Film> spares_;
    std::thread writer_;
};

}  // namespace vr
