#pragma once

#include "framereel/pixel_buffer_pool.h"
#include "framereel/png_source.h"

namespace framereel {

// Draws a band of an image unscaled into the same rows of the buffer, over
// opaque black: transparent parts come out black and the video is opaque.
// Throws EncodeFailure when the buffer cannot hold the band.
void paint(const ImageBand& band, PixelBuffer& buffer);

}  // namespace framereel
