// A sort key of up to 16 bytes packed big-endian into two words, so that a
// sort compares integers; the index breaks ties, so that equal keys keep
// their input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv {

struct PackedKey {
    uint64_t high = 0, low = 0;
    uint32_t index = 0;

    // key: at most 16 bytes, compared as if followed by zeros.
    static PackedKey of(std::string_view key, uint32_t index) {
        PackedKey p;
        for (size_t b = 0; b < 16; ++b) {
            uint64_t byte = b < key.size() ? static_cast<unsigned char>(key[b]) : 0;
            uint64_t& word = b < 8 ? p.high : p.low;
            word = word << 8 | byte;
        }
        p.index = index;
        return p;
    }
    bool operator<(const PackedKey& o) const {
        if (high != o.high) return high < o.high;
        if (low != o.low) return low < o.low;
        return index < o.index;
    }
};

}  // namespace orv
