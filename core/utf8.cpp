/*
 * Copies text, keeping well-formed UTF-8 sequences and substituting the rest.
 */
#include "core/utf8.h"

namespace vr {

std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Advances one byte: a cut-off E2 82 yields two replacements.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace vr
