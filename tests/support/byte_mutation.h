#pragma once

#include <algorithm>
#include <random>
#include <string>

namespace vr::test {

// One to four edits: a random byte, a byte that means something in JSON,
// or a cut of up to eight bytes.
inline std::string mutated(std::string bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes[at] = "0123456789-.e\"{}[]:,"[random() % 20]; break;
            default: bytes = bytes.substr(0, at) + bytes.substr(std::min(bytes.size(), at + 1 + random() % 8));
        }
    }
    return bytes.empty() ? "x" : bytes;
}

}  // namespace vr::test
