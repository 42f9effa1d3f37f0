#include "framereel/encode.h"

#include "framereel/arguments.h"
#include "framereel/asset_writer.h"
#include "framereel/paint.h"
#include "framereel/png_source.h"
#include "framereel/semaphore.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace framereel {
namespace {

using namespace std::chrono_literals;

// How often the writer's readiness (and the parent) is checked while a frame
// waits, and how often the parent is checked while the file is finished.
constexpr auto readinessPoll = 4ms;
constexpr auto finishPoll = 50ms;

std::string frameFileName(std::int64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03lld.png", static_cast<long long>(number));
    return name;
}

// The writer's own description of what went wrong, when it has one.
std::string describe(AssetWriter& writer, const std::string& fallback) {
    return writer.error().value_or(fallback);
}

bool stillWriting(AssetWriter& writer, pid_t parent) {
    return writer.status() == AssetWriter::Status::writing && ::getppid() == parent;
}

void waitUntilReady(AssetWriter& writer, pid_t parent) {
    while (!writer.isReadyForMoreMediaData() && stillWriting(writer, parent)) std::this_thread::sleep_for(readinessPoll);
}

// Frame `number` (from 1) is shown from (number - 1) / fps seconds on. The
// decoder and the buffer go out of scope here, so frames never pile up.
void appendFrame(AssetWriter& writer, PixelBufferPool& pool, const VideoJob& job, std::int64_t number) {
    const std::string decodeFailure = "Could not decode PNG frame " + std::to_string(number) + ".";
    auto source = PngSource::open(job.frameDirectory / frameFileName(number));
    if (!source || source->width() != job.width || source->height() != job.height) throw EncodeFailure{decodeFailure};
    auto buffer = pool.createPixelBuffer();
    if (!buffer) throw EncodeFailure{"Could not allocate video frame " + std::to_string(number) + "."};
    // The image is drawn as it is decoded, band by band.
    if (!source->decode([&buffer](const ImageBand& band) { paint(band, *buffer); })) throw EncodeFailure{decodeFailure};
    if (!writer.append(std::move(buffer), MediaTime{number - 1, job.fps}))
        throw EncodeFailure{describe(writer, "Could not encode frame " + std::to_string(number) + ".")};
}

// Waits for the writer's completion as long as the parent lives.
void finish(AssetWriter& writer, pid_t parent) {
    // Shared with the completion, which may still run after we have given up.
    auto finished = std::make_shared<Semaphore>();
    writer.finishWriting([finished] { finished->signal(); });
    for (;;) {
        if (finished->waitFor(finishPoll)) {
            if (writer.status() == AssetWriter::Status::completed) return;
            throw EncodeFailure{describe(writer, "Could not finalize MP4.")};
        }
        if (::getppid() != parent) throw EncodeFailure{"Editor closed during video finishing."};
    }
}

}  // namespace

void encode(const std::vector<std::string>& args) {
    const auto job = parseArguments(args);
    if (!job) throw EncodeFailure{"Invalid video dimensions, frame rate or frame count."};

    std::string creationError;
    auto writer = AssetWriter::create(job->output, creationError);
    if (!writer) throw EncodeFailure{creationError};
    if (!writer->addVideoInput(static_cast<int>(job->width), static_cast<int>(job->height)))
        throw EncodeFailure{"H.264 settings are unavailable on this Mac."};
    if (!writer->startWriting()) throw EncodeFailure{describe(*writer, "Could not start H.264 encoder.")};

    try {
        PixelBufferPool* pool = writer->pixelBufferPool();
        if (pool == nullptr) throw EncodeFailure{"Could not allocate a video pixel pool."};
        // The process that started us; when it goes away we are adopted and
        // the id changes.
        const pid_t parent = ::getppid();
        for (std::int64_t number = 1; number <= job->frameCount; ++number) {
            waitUntilReady(*writer, parent);
            if (!stillWriting(*writer, parent)) throw EncodeFailure{describe(*writer, "H.264 encoder stopped.")};
            appendFrame(*writer, *pool, *job, number);
        }
        writer->endSession(MediaTime{job->frameCount, job->fps});
        writer->markAsFinished();
        finish(*writer, parent);
    } catch (const EncodeFailure&) {
        // A writer that failed by itself has stopped already.
        if (writer->status() == AssetWriter::Status::writing) writer->cancelWriting();
        throw;
    }
}

}  // namespace framereel
