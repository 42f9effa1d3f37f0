#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest context

namespace vr {

// RFC 8785 canonical text: ECMAScript numbers, keys in UTF-16 order, no blanks.
std::string jcs(const nlohmann::json& value);

// Lowercase hex SHA-256 of any bytes.
std::string sha(std::string_view bytes);

// The same for bytes given piece by piece, so each piece can be hashed
// while it is at hand.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // Of everything added; nothing may be added after it.
    std::string hex();

private:
    evp_md_ctx_st* context_;
};

// SHA-256 of the canonical text: the content identity of a document.
std::string hash(const nlohmann::json& value);

}  // namespace vr
