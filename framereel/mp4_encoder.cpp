#include "framereel/mp4_encoder.h"

#include "framereel/quoted_name.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <stdexcept>
#include <string>

namespace framereel {
namespace {

constexpr const char* h264EncoderName = "libx264";

[[noreturn]] void fail(const std::string& what, int code) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    throw std::runtime_error(what + ": " + reason + ".");
}

}  // namespace

// The conversion takes a reference to its source frame and would copy a frame
// that owns no memory, so the buffer's memory is wrapped in a reference that
// frees nothing: the buffer outlives the conversion.
FfmpegPtr<AVFrame> Mp4Encoder::borrowFrame(const PixelBuffer& buffer) {
    FfmpegPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return nullptr;
    const std::size_t size = buffer.bytesPerRow() * static_cast<std::size_t>(buffer.height());
    frame->buf[0] = av_buffer_create(buffer.baseAddress(), size, [](void*, std::uint8_t*) {}, nullptr, 0);
    if (frame->buf[0] == nullptr) return nullptr;
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = buffer.width();
    frame->height = buffer.height();
    frame->data[0] = buffer.baseAddress();
    frame->linesize[0] = static_cast<int>(buffer.bytesPerRow());
    return frame;
}

void FfmpegDeleter::operator()(AVFormatContext* format) const {
    avio_closep(&format->pb);
    avformat_free_context(format);
}

void FfmpegDeleter::operator()(AVCodecContext* codec) const {
    avcodec_free_context(&codec);
}

void FfmpegDeleter::operator()(SwsContext* converter) const {
    sws_freeContext(converter);
}

void FfmpegDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void FfmpegDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void Mp4Encoder::failFile(const std::string& what, int code) const {
    fail("The file " + quotedName(path_) + " " + what, code);
}

bool Mp4Encoder::available() {
    return avcodec_find_encoder_by_name(h264EncoderName) != nullptr;
}

Mp4Encoder::Mp4Encoder(const std::filesystem::path& path, int width, int height)
    : path_(path), width_(width), height_(height), received_(av_packet_alloc()), pending_(av_packet_alloc()) {
    // The libraries' own log would go to standard error, which carries
    // nothing but the program's failure line.
    av_log_set_level(AV_LOG_QUIET);
    if (!received_ || !pending_) failFile("could not be set up", AVERROR(ENOMEM));
    AVFormatContext* format = nullptr;
    int result = avformat_alloc_output_context2(&format, nullptr, "mp4", path_.c_str());
    if (result < 0) failFile("could not be set up", result);
    format_.reset(format);
    result = avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) failFile("could not be created", result);
}

// The codec, the stream with the file's header, the colour conversion and the
// picture it converts into.
void Mp4Encoder::openEncoder(std::int32_t timescale) {
    openCodec(timescale);
    writeHeader();
    openConverter();
    picture_.reset(av_frame_alloc());
    if (!picture_) fail("The H.264 encoder could not start", AVERROR(ENOMEM));
    picture_->format = codec_->pix_fmt;
    picture_->width = width_;
    picture_->height = height_;
    const int result = av_frame_get_buffer(picture_.get(), 0);
    if (result < 0) fail("The H.264 encoder could not start", result);
}

void Mp4Encoder::openCodec(std::int32_t timescale) {
    const AVCodec* h264 = avcodec_find_encoder_by_name(h264EncoderName);
    if (h264 == nullptr) throw std::runtime_error("The H.264 encoder is not available.");
    codec_.reset(avcodec_alloc_context3(h264));
    if (!codec_) fail("The H.264 encoder could not start", AVERROR(ENOMEM));
    codec_->width = width_;
    codec_->height = height_;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{1, timescale};
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    // libavcodec's default is one thread; 0 leaves the choice to x264 as its
    // own defaults do.
    codec_->thread_count = 0;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = avcodec_open2(codec_.get(), h264, nullptr);
    if (result < 0) fail("The H.264 encoder could not start", result);
}

// The stream takes the codec's parameters, the colour tags among them, which
// the muxer writes into the file as its 'colr' box.
void Mp4Encoder::writeHeader() {
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (stream_ == nullptr) failFile("could not be set up", AVERROR(ENOMEM));
    stream_->time_base = codec_->time_base;
    int result = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
    if (result < 0) failFile("could not be set up", result);
    result = avformat_write_header(format_.get(), nullptr);
    if (result < 0) failFile("could not be written", result);
}

void Mp4Encoder::openConverter() {
    converter_.reset(sws_alloc_context());
    if (!converter_) fail("The H.264 encoder could not start", AVERROR(ENOMEM));
    SwsContext* converter = converter_.get();
    av_opt_set_int(converter, "srcw", width_, 0);
    av_opt_set_int(converter, "srch", height_, 0);
    av_opt_set_int(converter, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(converter, "dstw", width_, 0);
    av_opt_set_int(converter, "dsth", height_, 0);
    av_opt_set_int(converter, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(converter, "sws_flags", SWS_BICUBIC, 0);
    // Slices on every core: on one, the conversion alone would limit the
    // frame rate of large frames.
    av_opt_set_int(converter, "threads", 0, 0);
    const int result = sws_init_context(converter, nullptr, nullptr);
    if (result < 0) fail("The H.264 encoder could not start", result);
    // Full-range sRGB values in, BT.709 video-range Y'CbCr out.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

void Mp4Encoder::encode(const PixelBuffer& frame, MediaTime presentationTime) {
    if (!codec_) openEncoder(presentationTime.timescale);
    // The encoder may still hold the previous picture; this copies it away if so.
    int result = av_frame_make_writable(picture_.get());
    if (result < 0) fail("The video could not be encoded", result);
    FfmpegPtr<AVFrame> source = borrowFrame(frame);
    if (!source) fail("The video could not be encoded", AVERROR(ENOMEM));
    result = sws_scale_frame(converter_.get(), picture_.get(), source.get());
    if (result < 0) fail("The video could not be encoded", result);
    picture_->pts = av_rescale_q(presentationTime.value, AVRational{1, presentationTime.timescale}, codec_->time_base);
    latestPresentation_ = std::max(latestPresentation_, picture_->pts);
    result = avcodec_send_frame(codec_.get(), picture_.get());
    if (result < 0) fail("The video could not be encoded", result);
    while (writeNextPacket()) {
    }
}

void Mp4Encoder::endInput() {
    if (!codec_) return;
    int result = avcodec_send_frame(codec_.get(), nullptr);
    if (result < 0) fail("The video could not be encoded", result);
}

bool Mp4Encoder::writeNextPacket() {
    if (!codec_) return false;
    int result = avcodec_receive_packet(codec_.get(), received_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return false;
    if (result < 0) fail("The video could not be encoded", result);
    if (hasPending_) writePending(received_->dts - pending_->dts);
    av_packet_move_ref(pending_.get(), received_.get());
    hasPending_ = true;
    return true;
}

void Mp4Encoder::writePending(std::int64_t duration) {
    pending_->duration = duration;
    pending_->stream_index = stream_->index;
    av_packet_rescale_ts(pending_.get(), codec_->time_base, stream_->time_base);
    hasPending_ = false;
    // The muxer takes the packet's data and leaves pending_ blank.
    int result = av_interleaved_write_frame(format_.get(), pending_.get());
    if (result < 0) failFile("could not be written", result);
}

void Mp4Encoder::close(MediaTime end) {
    if (!codec_) throw std::runtime_error("The video has no frames.");
    const std::int64_t endTime = av_rescale_q(end.value, AVRational{1, end.timescale}, codec_->time_base);
    if (hasPending_) writePending(std::max<std::int64_t>(0, endTime - latestPresentation_));
    int result = av_write_trailer(format_.get());
    if (result < 0) failFile("could not be written", result);
    result = avio_closep(&format_->pb);
    if (result < 0) failFile("could not be written", result);
}

}  // namespace framereel
