/*
 * Gives out kernel randomness as raw bytes and as hex text. random_hex fills its buffer through
 * fill_random, and a kernel failure comes back as an error, with no partial token.
 */
#include "host/core/random.hpp"

#include <fmt/core.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace delva::host {

Status fill_random(void* data, std::size_t size) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(fmt::format("getrandom failed: {}", std::strerror(errno)));
        }
        // getrandom may deliver fewer bytes than asked, so the loop goes on with the rest.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::string> random_hex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    DELVA_TRY_VOID(fill_random(buf.data(), buf.size()));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buf) {
        // High half first: 0xa7 becomes "a7".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
    return out;
}

}  // namespace delva::host
