/*
 * Hashes a byte stream piece by piece: whole words are mixed into four state words at once, while
 * leftover bytes wait in tail_ for the next write. Integers pass through write as bytes, so they
 * share its word boundaries. finish mixes in the tail and length on copies of the state.
 */
#include "util/siphash.hpp"

#include <bit>
#include <cstring>

namespace delva {

namespace {

// Holds references, so a round changes the hasher's own words or finish's local copies in place.
struct State {
    std::uint64_t& v0;
    std::uint64_t& v1;
    std::uint64_t& v2;
    std::uint64_t& v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t word) {
    // The word enters v3 before the round and v0 after it; another order changes every digest.
    v3_ ^= word;
    State{v0_, v1_, v2_, v3_}.round();
    v0_ ^= word;
}

void SipHasher13::write(std::string_view bytes) {
    length_ += bytes.size();
    std::size_t i = 0;
    // Finish a word begun by an earlier write.
    while (tail_size_ != 0 && i < bytes.size()) {
        // With three bytes held, the next one lands at bit 24.
        tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i++])} << (8 * tail_size_);
        if (++tail_size_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_size_ = 0;
        }
    }
    // If bytes remain, the tail is empty, so words can be loaded directly; memcpy allows any
    // alignment.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        compress(word);
    }
    // At most seven bytes are left, so the tail cannot fill up here.
    for (; i < bytes.size(); ++i) {
        tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * tail_size_++);
    }
}

void SipHasher13::write_u64_le(std::uint64_t value) {
    char bytes[8];
    for (unsigned b = 0; b < 8; ++b) bytes[b] = static_cast<char>(value >> (8 * b));
    write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher13::finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    State s{v0, v1, v2, v3};
    // The tail fills at most the low 56 bits, leaving the top byte for the length: after 10 bytes
    // it holds two bytes and the number 10.
    const std::uint64_t last = tail_ | (length_ << 56);
    v3 ^= last;
    s.round();
    v0 ^= last;
    v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    SipHasher13 h(k0, k1);
    h.write(bytes);
    return h.finish();
}

}  // namespace delva
