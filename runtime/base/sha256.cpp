#include "runtime/base/sha256.h"

#include <openssl/evp.h>

#include <algorithm>

namespace orv {
namespace {

// Fetched once: an implicit fetch on every start costs more than hashing
// a record.
const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
    EVP_DigestInit_ex2(ctx_->md, sha256_md(), nullptr);
}

Sha256& Sha256::add(std::string_view data) {
    EVP_DigestUpdate(ctx_->md, data.data(), data.size());
    return *this;
}

std::string Sha256::hex(size_t digits) {
    static const char kHex[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &len);
    std::string out;
    out.reserve(2 * len);
    for (unsigned int i = 0; i < len && out.size() < digits; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    out.resize(std::min(out.size(), digits));
    reset();
    return out;
}

std::string sha256_hex(std::string_view data) {
    return Sha256().add(data).hex();
}

}  // namespace orv
