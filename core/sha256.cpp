#include "core/canonical.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vr {

std::string sha(std::string_view bytes) {
    // Fetched once: naming the algorithm on every call looks it up again,
    // which costs more than hashing an identifier's few bytes.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!sha256 || EVP_Digest(bytes.data(), bytes.size(), digest, &length, sha256, nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    return text;
}

std::string hash(const nlohmann::json& value) {
    return sha(jcs(value));
}

}  // namespace vr
