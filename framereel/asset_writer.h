#pragma once

#include "framereel/media_time.h"
#include "framereel/mp4_encoder.h"
#include "framereel/pixel_buffer_pool.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace framereel {

// Writes one H.264 video track into a new MP4 file. Frames are appended from
// one thread and encoded on the writer's own thread behind a short queue, so
// the caller prepares the next frame while the last one is encoded.
//
// Life: created, video input added, writing (after startWriting), then
// completed, failed or cancelled. A failure on the writer's thread removes
// the unfinished file and shows in status() and error().
class AssetWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // Fails, with `error` set, when something already exists at `output`;
    // that file is left as it is.
    static std::unique_ptr<AssetWriter> create(const std::filesystem::path& output, std::string& error);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    // The video track: H.264 of this size. False when this machine cannot
    // encode H.264 or a track was already added.
    bool addVideoInput(int width, int height);

    // Creates the file and starts the writer's thread; false (with error()
    // set) when the file cannot be created.
    bool startWriting();

    // The pool of BGRA buffers of the track's size; null before writing starts.
    PixelBufferPool* pixelBufferPool();

    // True while writing and the queue has room for one more frame.
    bool isReadyForMoreMediaData();

    // Queues a frame, shown from `presentationTime` on; false when not
    // writing or the queue is full.
    bool append(std::shared_ptr<PixelBuffer> frame, MediaTime presentationTime);

    // Where the video ends: the last frame lasts until here.
    void endSession(MediaTime end);

    // No more frames will be appended.
    void markAsFinished();

    // Encodes what is queued, completes the file and then calls `completion`
    // on the writer's thread, whether the file was completed or the writer
    // failed. A cancelled writer never calls it.
    void finishWriting(std::function<void()> completion);

    // Stops writing, waits for the writer's thread and removes the
    // unfinished file. Does nothing unless writing.
    void cancelWriting();

    Status status();
    std::optional<std::string> error();

private:
    struct QueuedFrame {
        std::shared_ptr<PixelBuffer> buffer;
        MediaTime presentationTime;
    };

    explicit AssetWriter(std::filesystem::path output);
    bool readyLocked() const;
    void fail(const std::string& description);
    void discardFile();  // closes and removes the unfinished file
    void run();
    bool encodeQueuedFrames();
    bool flushEncoder();
    std::function<void()> waitForFinishRequest();
    void completeFile();

    const std::filesystem::path output_;
    int width_ = 0;
    int height_ = 0;
    bool hasVideoInput_ = false;
    std::size_t queueCapacity_ = 0;  // frames waiting for the encoder
    std::unique_ptr<Mp4Encoder> encoder_;  // used only on the writer's thread once it runs
    std::unique_ptr<PixelBufferPool> pool_;
    std::thread thread_;

    // Shared between the caller and the writer's thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    Status status_ = Status::unknown;
    std::optional<std::string> error_;
    std::deque<QueuedFrame> queue_;
    MediaTime sessionEnd_;  // until endSession, the last frame lasts no time
    bool inputFinished_ = false;
    std::function<void()> completion_;
    bool stopping_ = false;
};

}  // namespace framereel
