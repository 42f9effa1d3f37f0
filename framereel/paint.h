#pragma once

#include "framereel/pixel_buffer_pool.h"
#include "framereel/png_source.h"

namespace framereel {

// Draws the image unscaled into the buffer's top-left corner over opaque
// black, so transparent parts come out black and the video is opaque.
// Throws EncodeFailure when the buffer cannot hold the image.
void paint(const Image& image, PixelBuffer& buffer);

}  // namespace framereel
