#pragma once

#include <string>

namespace framereel {

// The program's one error: `message` is the line reported to the user.
struct EncodeFailure {
    std::string message;
};

}  // namespace framereel
