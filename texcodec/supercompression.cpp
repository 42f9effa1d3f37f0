/*
 * Inflates Zstandard and zlib streams against a length known beforehand, bounds what such a stream
 * could inflate to, and compresses with Zstandard. inflateLevel builds one Sink and hands it to
 * inflateZstd or inflateZlib, which loop the same way: ask the sink for an output area, let the
 * library fill it, report the count back. The sink decides whether bytes land in the caller's
 * buffer or in scratch memory that is overwritten each time.
 */
#include "texcodec/supercompression.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_decompressBound
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "texcodec/texcodec.h"

namespace vr::texcodec {

namespace {

constexpr size_t kWindow = 64 * 1024;

// Where inflated bytes go: the kept prefix first, then a scratch window.
class Sink {
public:
    Sink(std::span<uint8_t> keep, uint64_t length) : keep_(keep), length_(length), scratch_(kWindow) {}
    // Next output area; empty once `length` bytes have been produced plus one
    // more to detect an overlong stream.
    std::span<uint8_t> next() {
        if (produced_ < keep_.size()) return keep_.subspan(produced_);
        // The extra byte gives an overlong stream room to show itself: with length 10 and 4 bytes
        // kept, the first scratch area has 7 bytes, and filling it brings produced() to 11.
        // std::min stops the unsigned subtraction from wrapping once produced_ exceeds length_.
        const uint64_t left = length_ - std::min(length_, produced_) + 1;
        return {scratch_.data(), size_t(std::min<uint64_t>(kWindow, left))};
    }
    void advance(size_t count) { produced_ += count; }
    uint64_t produced() const { return produced_; }

private:
    std::span<uint8_t> keep_;
    uint64_t length_;
    uint64_t produced_ = 0;
    std::vector<uint8_t> scratch_;
};

int inflateZstd(std::span<const uint8_t> in, uint64_t length, Sink& sink) {
    const unsigned long long declared = ZSTD_getFrameContentSize(in.data(), in.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) return TEXCODEC_FILE_DATA_ERROR;
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != length) return TEXCODEC_DECOMPRESS_LENGTH_ERROR;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) return TEXCODEC_OUT_OF_MEMORY;
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    size_t pending = 1;
    // pending starts at 1 so that the loop is entered; 0 later means a frame is complete and
    // flushed. Both conditions are needed: input can be used up while output still waits in the
    // context, and a finished frame can be followed by another.
    while (input.pos < input.size || pending != 0) {
        const std::span<uint8_t> area = sink.next();
        ZSTD_outBuffer output{area.data(), area.size(), 0};
        const size_t inputBefore = input.pos;
        pending = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(pending))
            return ZSTD_getErrorCode(pending) == ZSTD_error_checksum_wrong ? TEXCODEC_DECOMPRESS_CHECKSUM_ERROR
                                                                           : TEXCODEC_FILE_DATA_ERROR;
        sink.advance(output.pos);
        if (sink.produced() > length) return TEXCODEC_DECOMPRESS_LENGTH_ERROR;
        // Input used up in the middle of a frame: the data is truncated.
        if (output.pos == 0 && input.pos == inputBefore) return TEXCODEC_DECOMPRESS_LENGTH_ERROR;
    }
    return sink.produced() == length ? TEXCODEC_SUCCESS : TEXCODEC_DECOMPRESS_LENGTH_ERROR;
}

int inflateZlib(std::span<const uint8_t> in, uint64_t length, Sink& sink) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return TEXCODEC_OUT_OF_MEMORY;
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, inflateEnd);
    const uint8_t* next = in.data();
    uint64_t left = in.size();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const std::span<uint8_t> area = sink.next();
        // avail_in is a uInt, narrower than the 64-bit count, so long input is fed in pieces of at
        // most 1 GiB.
        const uInt chunk = uInt(std::min<uint64_t>(left, 1u << 30));
        stream.next_in = const_cast<Bytef*>(next);
        stream.avail_in = chunk;
        stream.next_out = area.data();
        stream.avail_out = uInt(area.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const uInt used = chunk - stream.avail_in;
        next += used;
        left -= used;
        const size_t produced = area.size() - stream.avail_out;
        sink.advance(produced);
        if (sink.produced() > length) return TEXCODEC_DECOMPRESS_LENGTH_ERROR;
        // zlib reports a wrong checksum as Z_DATA_ERROR like other damage; only its message text
        // tells them apart.
        if (status == Z_DATA_ERROR)
            return stream.msg && std::strcmp(stream.msg, "incorrect data check") == 0
                       ? TEXCODEC_DECOMPRESS_CHECKSUM_ERROR
                       : TEXCODEC_FILE_DATA_ERROR;
        if (status == Z_MEM_ERROR) return TEXCODEC_OUT_OF_MEMORY;
        // Z_BUF_ERROR is not fatal by itself, but with nothing read or written another call could
        // not progress either: the stream stops early.
        if (status == Z_BUF_ERROR && used == 0 && produced == 0) return TEXCODEC_DECOMPRESS_LENGTH_ERROR;
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return TEXCODEC_FILE_DATA_ERROR;
    }
    return sink.produced() == length ? TEXCODEC_SUCCESS : TEXCODEC_DECOMPRESS_LENGTH_ERROR;
}

}  // namespace

int inflateLevel(Supercompression scheme, std::span<const uint8_t> in, uint64_t length, std::span<uint8_t> keep) {
    Sink sink(keep, length);
    // Schemes other than Zstandard go to zlib, so uncompressed levels must be handled before this
    // call, as firstImage does.
    return scheme == Supercompression::Zstandard ? inflateZstd(in, length, sink) : inflateZlib(in, length, sink);
}

uint64_t maxInflatedLength(Supercompression scheme, std::span<const uint8_t> in) {
    if (scheme == Supercompression::Zstandard) {
        // Exact where the frames give their size, else by their block count.
        const unsigned long long bound = ZSTD_decompressBound(in.data(), in.size());
        // With 0, levelCanHold refuses a level that claims a nonzero length.
        return bound == ZSTD_CONTENTSIZE_ERROR ? 0 : bound;
    }
    // Deflate expands at most 1032 to 1 (a 258-byte match per 2 bits).
    constexpr uint64_t kDeflateMaxRatio = 1032;
    return uint64_t(in.size()) * kDeflateMaxRatio;
}

std::vector<uint8_t> deflateZstd(std::span<const uint8_t> in, int level) {
    std::vector<uint8_t> out(ZSTD_compressBound(in.size()));
    const size_t written = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), level);
    // An empty result means failure: even empty input compresses to a frame with a header.
    out.resize(ZSTD_isError(written) ? 0 : written);
    return out;
}

}  // namespace vr::texcodec
