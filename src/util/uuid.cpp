#include "util/uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <spdlog/spdlog.h>

namespace delva {

namespace {

void fill_random(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(out + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            spdlog::critical("getrandom failed: {}", std::strerror(errno));
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

// Random bytes drawn from the system in blocks: a properties load makes half a million
// identifiers, and one system call for each was a tenth of its time. (A forked child would
// share the bytes left in the parent's block; the program makes no identifiers after a fork.)
class RandomPool {
public:
    void take(unsigned char* out, std::size_t size) {
        if (left_ < size) {
            fill_random(block_, sizeof block_);
            left_ = sizeof block_;
        }
        std::memcpy(out, block_ + sizeof block_ - left_, size);
        left_ -= size;
    }

private:
    unsigned char block_[4096];
    std::size_t left_ = 0;
};

}  // namespace

std::string new_uuid_text() {
    thread_local RandomPool pool;
    unsigned char b[16];
    pool.take(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace delva
