#pragma once

#include "framereel/encode_failure.h"

#include <string>
#include <vector>

namespace framereel {

// The whole run: checks the arguments (program name first), encodes the
// frames "frame%03d.png" (1 to the frame count) of the frame directory into a
// new MP4 file and finishes it. Gives up when the parent process goes away.
// Throws EncodeFailure.
void encode(const std::vector<std::string>& args);

}  // namespace framereel
