/* libtexcodec: KTX2 textures with Basis Universal payloads (UASTC, ETC1S/BasisLZ)
 * and plain RGBA8, written from 8-bit RGB/RGBA pixels and read back as floats.
 * Rows are bottom-up on both sides of the interface. Every function returns one
 * of the result codes below; nothing is ever printed. */
#ifndef TEXCODEC_TEXCODEC_H
#define TEXCODEC_TEXCODEC_H

#include <stdint.h>

/* The library's version; its major number is the soname's. */
#define TEXCODEC_VERSION_MAJOR 1
#define TEXCODEC_VERSION_MINOR 0
#define TEXCODEC_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TEXCODEC_SUCCESS = 0,
    TEXCODEC_FILE_DATA_ERROR = 1,
    TEXCODEC_FILE_OPEN_FAILED = 3,
    TEXCODEC_FILE_READ_ERROR = 5,
    TEXCODEC_FILE_UNEXPECTED_EOF = 7,
    TEXCODEC_FILE_WRITE_ERROR = 8,
    TEXCODEC_INVALID_OPERATION = 10,
    TEXCODEC_INVALID_VALUE = 11,
    TEXCODEC_OUT_OF_MEMORY = 13,
    TEXCODEC_TRANSCODE_FAILED = 14,
    TEXCODEC_UNKNOWN_FILE_FORMAT = 15,
    TEXCODEC_UNSUPPORTED_TEXTURE_TYPE = 16,
    TEXCODEC_UNSUPPORTED_FEATURE = 17,
    TEXCODEC_DECOMPRESS_LENGTH_ERROR = 19,
    TEXCODEC_DECOMPRESS_CHECKSUM_ERROR = 20
};

/* A decoded texture: level 0, layer 0, face 0, first slice, as 8-bit RGBA. */
typedef struct TexcodecTexture TexcodecTexture;

/* Compresses width x height pixels of `channels` (3 or 4) bytes, bottom row
 * first, into a KTX2 file at `path`: UASTC (level from quality, Zstandard when
 * zstdLevel >= 1) when `uastc` is set, ETC1S/BasisLZ otherwise. The file at
 * `path` is replaced only once the new one is complete. */
int encodeToFile(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                 uint32_t channels, int32_t quality, int32_t linear, int32_t uastc,
                 int32_t zstdLevel);

/* Reads a KTX2 file; *out is a new texture on success and null otherwise. */
int decodeFromFile(const char* path, TexcodecTexture** out);

int getImageInfo(const TexcodecTexture* texture, uint32_t* width, uint32_t* height,
                 uint64_t* imageSize);

/* Writes the image as floats (byte / 255), bottom row first; `capacity` is the
 * size of `out` in bytes. */
int getImageDataFloat(const TexcodecTexture* texture, float* out, uint64_t capacity);

void destroyTexture(TexcodecTexture* texture);

#ifdef __cplusplus
}
#endif

#endif
