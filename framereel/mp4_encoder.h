#pragma once

#include "framereel/media_time.h"
#include "framereel/pixel_buffer_pool.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace framereel {

// Frees each FFmpeg object the way its library wants.
struct FfmpegDeleter {
    void operator()(AVFormatContext* format) const;
    void operator()(AVCodecContext* codec) const;
    void operator()(SwsContext* converter) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
};

template <typename T>
using FfmpegPtr = std::unique_ptr<T, FfmpegDeleter>;

// Encodes BGRA frames as H.264 (libx264 at its default settings, 4:2:0, video
// range) into an MP4 file, with BT.709 primaries, transfer function and matrix
// tagged in the stream and in the container. Not thread-safe; every failure
// throws std::runtime_error with a sentence for the user.
class Mp4Encoder {
public:
    // Creates the file (replacing nothing: the caller has checked the path).
    Mp4Encoder(const std::filesystem::path& path, int width, int height);

    // True when this machine's libraries have the H.264 encoder.
    static bool available();

    // The encoder starts with the first frame and takes its time base from
    // that frame's timescale.
    void encode(const PixelBuffer& frame, MediaTime presentationTime);

    // No more frames; the encoder then gives up the frames it holds back,
    // one for each call of writeNextPacket.
    void endInput();

    // Writes the next packet the encoder has ready; false when it has none.
    bool writeNextPacket();

    // After the encoder has given up every packet: writes the last one,
    // lasting until `end`, and the file index, and closes the file.
    void close(MediaTime end);

private:
    [[noreturn]] void failFile(const std::string& what, int code) const;
    static FfmpegPtr<AVFrame> borrowFrame(const PixelBuffer& buffer);
    void openEncoder(std::int32_t timescale);
    void openCodec(std::int32_t timescale);
    void writeHeader();
    void openConverter();
    void writePending(std::int64_t duration);

    std::filesystem::path path_;
    int width_;
    int height_;
    FfmpegPtr<AVFormatContext> format_;
    AVStream* stream_ = nullptr;  // owned by format_
    FfmpegPtr<AVCodecContext> codec_;
    FfmpegPtr<SwsContext> converter_;
    FfmpegPtr<AVFrame> picture_;  // the encoder's Y'CbCr 4:2:0
    FfmpegPtr<AVPacket> received_;
    // Each packet waits here for the next one, whose decoding time sets its
    // duration.
    FfmpegPtr<AVPacket> pending_;
    bool hasPending_ = false;
    std::int64_t latestPresentation_ = 0;
};

}  // namespace framereel
