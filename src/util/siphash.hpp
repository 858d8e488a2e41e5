#pragma once

// SipHash-1-3: one compression round per 8-byte word and three finalisation rounds, a keyed
// 64-bit hash of a byte stream. The stream may be fed in pieces; the digest depends only on
// the bytes, not on how they were split.

#include <cstdint>
#include <string_view>

namespace delva {

class SipHasher13 {
public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1);

    void write(std::string_view bytes);
    void write_u64_le(std::uint64_t value);
    // The digest of everything written so far; the hasher can go on taking bytes.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t word);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // the bytes not yet forming a whole word, little-endian
    unsigned tail_size_ = 0;    // 0 to 7
    std::uint64_t length_ = 0;  // bytes written; its low byte goes into the last word
};

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace delva
