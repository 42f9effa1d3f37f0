#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vr::texcodec {

constexpr uint8_t kModelRgbsda = 1;
constexpr uint8_t kModelEtc1s = 163;
constexpr uint8_t kModelUastc = 166;
constexpr uint8_t kPrimariesUnspecified = 0;
constexpr uint8_t kPrimariesBt709 = 1;
constexpr uint8_t kTransferLinear = 1;
constexpr uint8_t kTransferSrgb = 2;

constexpr uint8_t kUastcChannelRgb = 0;
constexpr uint8_t kUastcChannelRgba = 3;
constexpr uint8_t kEtc1sChannelRgb = 0;
constexpr uint8_t kEtc1sChannelAaa = 15;

// The fields of a basic descriptor block this library reads.
struct BasicDescriptor {
    uint8_t colorModel = 0;
    uint8_t primaries = 0;
    uint8_t transfer = 0;
    uint8_t bytesPlane0 = 0;
    std::vector<uint8_t> channelIds;  // one per sample
};

// A whole DFD (with its dfdTotalSize) for a UASTC or ETC1S texture.
std::vector<uint8_t> uastcDfd(bool alpha, bool srgb, bool supercompressed);
std::vector<uint8_t> etc1sDfd(bool alpha, bool srgb);

// Checks the DFD's sizes and reads its first (basic) block; returns a result code.
int parseDfd(std::span<const uint8_t> dfd, BasicDescriptor& out);

}  // namespace vr::texcodec
