#include "framereel/asset_writer.h"

#include "framereel/quoted_name.h"

#include <algorithm>
#include <exception>

namespace framereel {
namespace {

// The queue covers more than one readiness poll of the caller even when small
// frames are encoded in a fraction of a millisecond, yet holds only a few
// large frames.
constexpr std::size_t queueBytes = 32 << 20;
constexpr std::size_t fewestQueuedFrames = 2;
constexpr std::size_t mostQueuedFrames = 16;

// Both sizes must be above zero, as their product is a divisor. 1920x1080 takes 8294400 bytes a
// frame and gives 4; 4096x4096 divides to 0 and is raised to 2; 640x360 divides to 36 and is cut
// to 16.
std::size_t queueCapacity(int width, int height) {
    const std::size_t frameBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return std::clamp(queueBytes / frameBytes, fewestQueuedFrames, mostQueuedFrames);
}

}  // namespace

std::unique_ptr<AssetWriter> AssetWriter::create(const std::filesystem::path& output, std::string& error) {
    std::error_code unreadable;  // an unreadable path shows up when the file is created
    // The link itself is examined, not its target, so even a dangling symbolic link counts as
    // existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(output, unreadable))) {
        error = "The file " + quotedName(output) + " already exists.";
        return nullptr;
    }
    return std::unique_ptr<AssetWriter>(new AssetWriter(output));
}

AssetWriter::AssetWriter(std::filesystem::path output) : output_(std::move(output)) {}

// The thread uses the members, so it must end before they are destroyed. After cancelWriting it is
// already joined.
AssetWriter::~AssetWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool AssetWriter::addVideoInput(int width, int height) {
    if (hasVideoInput_ || !Mp4Encoder::available()) return false;
    width_ = width;
    height_ = height;
    queueCapacity_ = queueCapacity(width, height);
    hasVideoInput_ = true;
    return true;
}

bool AssetWriter::startWriting() {
    std::lock_guard lock(mutex_);
    // A writer starts once: a failed start leaves the status at failed, so a second call is
    // refused too.
    if (!hasVideoInput_ || status_ != Status::unknown) return false;
    try {
        encoder_ = std::make_unique<Mp4Encoder>(output_, width_, height_);
    } catch (const std::exception& e) {
        status_ = Status::failed;
        error_ = e.what();
        return false;
    }
    pool_ = std::make_unique<PixelBufferPool>(width_, height_);
    status_ = Status::writing;
    thread_ = std::thread(&AssetWriter::run, this);
    return true;
}

PixelBufferPool* AssetWriter::pixelBufferPool() {
    return pool_.get();
}

// The caller must hold mutex_, which cannot be locked twice by one thread.
bool AssetWriter::readyLocked() const {
    return status_ == Status::writing && !inputFinished_ && queue_.size() < queueCapacity_;
}

bool AssetWriter::isReadyForMoreMediaData() {
    std::lock_guard lock(mutex_);
    return readyLocked();
}

bool AssetWriter::append(std::shared_ptr<PixelBuffer> frame, MediaTime presentationTime) {
    {
        std::lock_guard lock(mutex_);
        if (!readyLocked()) return false;
        queue_.push_back({std::move(frame), presentationTime});
    }
    wake_.notify_all();
    return true;
}

void AssetWriter::endSession(MediaTime end) {
    std::lock_guard lock(mutex_);
    sessionEnd_ = end;
}

void AssetWriter::markAsFinished() {
    {
        std::lock_guard lock(mutex_);
        inputFinished_ = true;
    }
    wake_.notify_all();
}

// The completion must not be empty: the thread takes an empty one for no request and keeps
// waiting.
void AssetWriter::finishWriting(std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        inputFinished_ = true;
        completion_ = std::move(completion);
    }
    wake_.notify_all();
}

void AssetWriter::cancelWriting() {
    {
        std::lock_guard lock(mutex_);
        if (status_ != Status::writing) return;
        status_ = Status::cancelled;
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    discardFile();
}

void AssetWriter::discardFile() {
    encoder_.reset();  // closes the file
    std::error_code alreadyGone;
    std::filesystem::remove(output_, alreadyGone);
}

AssetWriter::Status AssetWriter::status() {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::string> AssetWriter::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

// The file is removed before the failure shows, so a writer seen failed has
// left nothing behind; the caller (the writer's thread) uses the encoder no more.
void AssetWriter::fail(const std::string& description) {
    discardFile();
    std::lock_guard lock(mutex_);
    if (status_ != Status::writing) return;
    status_ = Status::failed;
    error_ = description;
}

// The writer's thread: encode until the input ends, drain the encoder, then
// wait for the finish request and complete the file.
void AssetWriter::run() {
    // After a failure the thread still waits for the finish request, so the completion gets
    // called.
    const bool encoded = encodeQueuedFrames() && flushEncoder();
    std::function<void()> completion = waitForFinishRequest();
    if (!completion) return;
    if (encoded) completeFile();
    completion();
}

// False when the writer failed or is stopping.
bool AssetWriter::encodeQueuedFrames() {
    for (;;) {
        QueuedFrame frame;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || inputFinished_ || !queue_.empty(); });
            // Stopping is tested first and drops queued frames; finished input ends the loop only
            // once the queue is empty.
            if (stopping_) return false;
            if (queue_.empty()) return true;
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        // Encoding runs unlocked, so the caller can append meanwhile.
        try {
            encoder_->encode(*frame.buffer, frame.presentationTime);
        } catch (const std::exception& e) {
            fail(e.what());
            return false;
        }
    }
}

// The encoder holds back dozens of frames for its look-ahead; this is where
// finishing spends its time, so a cancel is heard between packets.
bool AssetWriter::flushEncoder() {
    auto stopRequested = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    try {
        encoder_->endInput();
        while (!stopRequested() && encoder_->writeNextPacket()) {
        }
    } catch (const std::exception& e) {
        fail(e.what());
        return false;
    }
    return !stopRequested();
}

// Empty when the writer is stopping.
std::function<void()> AssetWriter::waitForFinishRequest() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || completion_; });
    if (stopping_) return {};
    return std::move(completion_);
}

// With 90 frames at 30 fps the end is 90/30 and the last frame starts at tick 89, so close gives
// it 1 tick.
void AssetWriter::completeFile() {
    MediaTime end;
    {
        std::lock_guard lock(mutex_);
        end = sessionEnd_;
    }
    try {
        encoder_->close(end);
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    std::lock_guard lock(mutex_);
    if (status_ == Status::writing) status_ = Status::completed;
}

}  // namespace framereel
