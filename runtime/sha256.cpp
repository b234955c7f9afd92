/*
 * Computes SHA-256 through OpenSSL's EVP interface: construction starts the digest, add feeds it
 * bytes in order, piece by piece, and hex finishes it as lowercase text.
 */
#include "runtime/sha256.h"

#include <openssl/evp.h>

#include <cstdio>

namespace orv {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

Sha256& Sha256::add(std::string_view data) {
    EVP_DigestUpdate(ctx_->md, data.data(), data.size());
    return *this;
}

// Finalizing ends the digest, so call this once, after the last add.
std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &len);
    std::string out;
    // Two digits and the terminating NUL; byte 10 becomes "0a".
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    return Sha256().add(data).hex();
}

}  // namespace orv
