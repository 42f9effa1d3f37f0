/*
 * Writes preview images on a background thread so that the render need not wait for encoding or
 * disk. At most one snapshot waits; a newer one replaces it, and used film buffers are kept as
 * spares for reuse. The mutex guards all state shared with the writer, and one condition variable
 * signals both new work and finished work. A write failure ends the writer and is rethrown to
 * later callers of submit, busy or settle.
 */
#include "engine/render/live_preview.h"

#include "core/canonical.h"
#include "core/json_io.h"

#include <tbb/task_arena.h>

namespace vr {
namespace {

void writeSnapshot(LiveSnapshot& snapshot) {
    const std::string bytes = encodeDisplayImage(snapshot.film, snapshot.width, snapshot.height, snapshot.display);
    // The image goes first, so the record never describes an image that is not yet in place.
    atomicWrite(snapshot.output / "live.png", bytes);
    snapshot.record["sha256"] = sha(bytes);
    snapshot.record["byteLength"] = bytes.size();
    atomicWrite(snapshot.output / "live.json", jcs(snapshot.record));
}

}  // namespace

LivePreview::~LivePreview() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A write in progress finishes, but a snapshot still waiting is dropped, because the writer
    // checks stopping_ first.
    if (writer_.joinable()) writer_.join();
}

void LivePreview::rethrowFailure() const {
    // Callers hold the mutex, as failure_ is set by the writer thread.
    if (failure_) std::rethrow_exception(failure_);
}

bool LivePreview::busy() {
    std::lock_guard lock(mutex_);
    rethrowFailure();
    return writing_ || waiting_.has_value();
}

Film LivePreview::spareFilm() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return {};
    Film film = std::move(spares_.back());
    spares_.pop_back();
    return film;
}

// Call with the mutex held; films beyond the limit are simply freed.
void LivePreview::keepSpare(Film film) {
    if (spares_.size() < maxSpares && film.capacity() > 0) spares_.push_back(std::move(film));
}

void LivePreview::submit(LiveSnapshot snapshot) {
    {
        std::lock_guard lock(mutex_);
        rethrowFailure();
        // Started first, so that no snapshot ever waits for a writer that could not start.
        if (!writer_.joinable()) writer_ = std::thread([this] { run(); });
        if (waiting_) keepSpare(std::move(waiting_->film));
        waiting_ = std::move(snapshot);
    }
    changed_.notify_all();
}

void LivePreview::settle() {
    std::unique_lock lock(mutex_);
    // A failure also ends the wait, since the writer has then stopped.
    changed_.wait(lock, [this] { return failure_ || (!writing_ && !waiting_); });
    rethrowFailure();
}

void LivePreview::run() {
    // The display transform's parallel loop takes only threads that no pass
    // of the render wants.
    tbb::task_arena arena(tbb::task_arena::automatic, 1, tbb::task_arena::priority::low);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || waiting_; });
        if (stopping_) return;
        LiveSnapshot snapshot = std::move(*waiting_);
        // A moved-from optional still holds a value, so it must be reset or the loop would take it
        // again.
        waiting_.reset();
        writing_ = true;
        // Encoding and writing run unlocked, so submit can queue the next snapshot meanwhile;
        // writing_ keeps busy and settle correct.
        lock.unlock();
        std::exception_ptr failure;
        try {
            arena.execute([&] { writeSnapshot(snapshot); });
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        keepSpare(std::move(snapshot.film));
        if (failure) {
            failure_ = failure;
            waiting_.reset();
        }
        changed_.notify_all();
        if (failure_) return;
    }
}

}  // namespace vr
