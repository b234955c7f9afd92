// The digests every seal and kept copy is named by: the published test
// vectors, in one piece and fed in pieces across the block size, and the
// object starting afresh after each digest.
#include "runtime/base/sha256.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Sha256, GivesThePublishedDigestsWholeOrInPieces) {
    struct Case {
        std::string input, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.size() << " bytes";
        Sha256 pieces;
        for (size_t at = 0; at < c.input.size(); at += 37)
            pieces.add(std::string_view(c.input).substr(at, 37));
        EXPECT_EQ(pieces.hex(), c.digest) << c.input.size() << " bytes in pieces";
        // Ready for the next at once: the same input gives the same digest.
        EXPECT_EQ(pieces.add(c.input).hex(16), c.digest.substr(0, 16));
    }
}

}  // namespace
}  // namespace orv
