#include "util/xml_text.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "util/work_queue.hpp"

namespace delva::xml {

bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::size_t first_invalid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            else if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return i;
        }
        i += len;
    }
    return n;
}

std::size_t first_invalid_utf8(std::string_view text, unsigned workers, std::size_t min_share) {
    const std::size_t shares = std::min<std::size_t>(std::max(workers, 1u), text.size() / std::max<std::size_t>(min_share, 1));
    if (shares < 2) return first_invalid_utf8(text);
    // Each share begins where a sequence may begin: a byte that continues none, found within
    // three bytes (no valid sequence has more continuation bytes). A share that begins inside
    // an invalid run finds it there, and the first share that finds anything found what one
    // pass over the whole text finds.
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < shares; ++k) {
        std::size_t at = std::max(starts.back(), text.size() / shares * k);
        for (int step = 0; step < 3 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++step) ++at;
        if (at > starts.back() && at < text.size()) starts.push_back(at);
    }
    std::vector<std::size_t> found(starts.size());
    auto check = [&](std::size_t k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        found[k] = starts[k] + first_invalid_utf8(text.substr(starts[k], end - starts[k]));
    };
    run_each(static_cast<unsigned>(starts.size()), starts.size(), check);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        if (found[k] != end) return found[k];
    }
    return text.size();
}

bool is_xml_text(std::string_view text) {
    if (first_invalid_utf8(text) != text.size()) return false;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = s[i];
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if (c < 0xE0) {
            cp = c & 0x1Fu;
            len = 2;
        } else if (c < 0xF0) {
            cp = c & 0x0Fu;
            len = 3;
        } else {
            cp = c & 0x07u;
            len = 4;
        }
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3Fu);
        if (!is_xml_char(cp)) return false;
        i += len;
    }
    return true;
}

}  // namespace delva::xml

namespace delva {

Status check_xml_field_text(std::string_view key, std::string_view text) {
    if (xml::is_xml_text(text)) return {};
    return fail(fmt::format("{}: o texto contém um carácter que o XML não admite", key));
}

Status check_xml_named_text(std::string_view what, std::string_view text) {
    if (xml::is_xml_text(text)) return {};
    return fail(fmt::format("O texto de «{}» contém um carácter que o XML não admite", what));
}

}  // namespace delva
