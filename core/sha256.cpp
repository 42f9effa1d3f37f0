#include "core/canonical.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vr {
namespace {

[[noreturn]] void digestFailed() {
    throw std::runtime_error("SHA-256 digest failed");
}

const EVP_MD* sha256() {
    // Fetched once: naming the algorithm on every call looks it up again,
    // which costs more than hashing an identifier's few bytes.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!algorithm) digestFailed();
    return algorithm;
}

std::string hexText(const unsigned char* digest, unsigned int length) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    return text;
}

}  // namespace

std::string sha(std::string_view bytes) {
    // One context per thread, started afresh for each digest: making one for
    // every call costs more than hashing an identifier's few bytes.
    thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex2(context.get(), sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        digestFailed();
    return hexText(digest, length);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_, sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        digestFailed();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) digestFailed();
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) digestFailed();
    return hexText(digest, length);
}

std::string hash(const nlohmann::json& value) {
    return sha(jcs(value));
}

}  // namespace vr
