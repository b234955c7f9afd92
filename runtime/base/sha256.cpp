#include "runtime/base/sha256.h"

// The digest functions themselves, not the EVP interface: fetching an EVP
// digest loads the library's configuration and providers, which costs a
// short posting run more than all of its hashing. These are deprecated in
// favour of EVP but kept by the library, and give the same digests.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>

namespace orv {

struct Sha256::Context {
    SHA256_CTX sha;
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
    SHA256_Init(&ctx_->sha);
}

Sha256& Sha256::add(std::string_view data) {
    SHA256_Update(&ctx_->sha, data.data(), data.size());
    return *this;
}

std::string Sha256::hex(size_t digits) {
    static const char kHex[] = "0123456789abcdef";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx_->sha);
    std::string out;
    out.reserve(2 * SHA256_DIGEST_LENGTH);
    for (unsigned char byte : digest) {
        if (out.size() >= digits) break;
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    out.resize(std::min(out.size(), digits));
    reset();
    return out;
}

std::string sha256_hex(std::string_view data) {
    return Sha256().add(data).hex();
}

}  // namespace orv
