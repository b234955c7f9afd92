// SHA-256 (OpenSSL's libcrypto) as 64 lower-case hex digits: for the
// backup's manifest, the kept copies of printed documents and the seals of
// the history files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256& add(std::string_view data);
    // The digest of everything added (its first digits only, if asked);
    // the object then starts again, ready for the next.
    std::string hex(size_t digits = 64);

  private:
    void reset();
    struct Context;
    std::unique_ptr<Context> ctx_;
};

std::string sha256_hex(std::string_view data);

}  // namespace orv
