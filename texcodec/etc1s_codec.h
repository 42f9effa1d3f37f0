#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "texcodec/worker_pool.h"

namespace vr::texcodec {

// ETC1S with BasisLZ supercompression: the payload of one single-level 2D
// texture and its supercompression global data.
struct Etc1sEncoded {
    std::vector<uint8_t> globalData;  // header, image descriptor, codebooks, tables
    std::vector<uint8_t> levelData;   // the slices, RGB then alpha
};

// Encodes width x height RGBA texels, rows top-down, at quality level 1..255.
// With `alpha` the alpha channel becomes a second slice. Returns a result code.
int encodeEtc1s(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, bool alpha, int qualityLevel,
                bool srgb, Etc1sEncoded& out, WorkerPool& pool);

// Where the images of a BasisLZ texture are: images per level (layers x
// faces x depth slices, level 0 first) and the level-0 data.
struct Etc1sLayout {
    std::span<const uint64_t> imagesPerLevel;
    std::span<const uint8_t> level0;
    uint32_t width = 0, height = 0;
    bool alpha = false;
};

// Checks the global data against the layout and decodes the first image of
// level 0 to width x height RGBA texels, rows top-down. Returns a result code
// (14 for a bitstream that breaks its own rules).
int decodeEtc1s(std::span<const uint8_t> globalData, const Etc1sLayout& layout, std::vector<uint8_t>& rgba);

// Checks the global data and the codes of the first `blocks` blocks of each
// slice, decoding no texels: a cheap test of whether the data can be the
// image the layout claims. Returns a result code.
int checkEtc1sSlices(std::span<const uint8_t> globalData, const Etc1sLayout& layout, uint64_t blocks);

}  // namespace vr::texcodec
