#include "util/xml_text.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "util/work_queue.hpp"

namespace delva::xml {

bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

namespace {

#if defined(__SSE2__)
// Whether the 16 bytes at `s` are ASCII, and with `kXmlChars` hold no control character but
// tab, line feed and carriage return: a run the scan steps over whole.
template <bool kXmlChars>
bool is_plain_ascii_run(const unsigned char* s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(v) != 0) return false;
    if constexpr (kXmlChars) {
        const __m128i controls = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        return _mm_movemask_epi8(_mm_andnot_si128(allowed, controls)) == 0;
    }
    return true;
}
#else
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// Each byte's high bit set where the byte of an ASCII word `w` equals `c`. No carry crosses a
// byte, so every flag is exact.
std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x) & kHigh;
}

// The high bit of each byte of an ASCII word that is a control character other than tab, line
// feed and carriage return.
std::uint64_t forbidden_controls(std::uint64_t w) {
    const std::uint64_t controls = ~(((w & kLow7) + kOnes * 0x60) | w) & kHigh;
    return controls & ~(bytes_equal(w, '\t') | bytes_equal(w, '\n') | bytes_equal(w, '\r'));
}

template <bool kXmlChars>
bool is_plain_ascii_run(const unsigned char* s) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + 8, 8);
    if (((a | b) & kHigh) != 0) return false;
    return !kXmlChars || (forbidden_controls(a) | forbidden_controls(b)) == 0;
}
#endif

bool is_forbidden_control(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// One pass for both checks, so that the XML characters cost the UTF-8 check almost nothing:
// ASCII goes sixteen bytes at a time either way (tabs and line ends, in most runs of an
// indented file, told apart from the forbidden controls without leaving the run), and U+FFFE
// and U+FFFF are the only three-byte sequences to look at twice.
template <bool kXmlChars>
std::size_t first_fault(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (i + 16 <= n && is_plain_ascii_run<kXmlChars>(s + i)) {
            i += 16;
            continue;
        }
        unsigned char c = s[i];
        if (c < 0x80) {
            if (kXmlChars && is_forbidden_control(c)) return i;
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
        if (kXmlChars && c == 0xEF && s[i + 1] == 0xBF && s[i + 2] >= 0xBE) return i;  // U+FFFE, U+FFFF
        i += len;
    }
    return n;
}

std::size_t first_fault_in_shares(std::string_view text, unsigned workers, std::size_t min_share,
                                   std::size_t (*first)(std::string_view)) {
    const std::size_t shares = std::min<std::size_t>(std::max(workers, 1u), text.size() / std::max<std::size_t>(min_share, 1));
    if (shares < 2) return first(text);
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
        found[k] = starts[k] + first(text.substr(starts[k], end - starts[k]));
    };
    run_each(static_cast<unsigned>(starts.size()), starts.size(), check);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        if (found[k] != end) return found[k];
    }
    return text.size();
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view text) { return first_fault<false>(text); }

std::size_t first_invalid_utf8(std::string_view text, unsigned workers, std::size_t min_share) {
    return first_fault_in_shares(text, workers, min_share, &first_fault<false>);
}

std::size_t first_invalid_xml_text(std::string_view text) { return first_fault<true>(text); }

std::size_t first_invalid_xml_text(std::string_view text, unsigned workers, std::size_t min_share) {
    return first_fault_in_shares(text, workers, min_share, &first_fault<true>);
}

std::optional<std::uint32_t> forbidden_char_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(text[at]);
    if (is_forbidden_control(c)) return c;
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF) {
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (last == 0xBE) return 0xFFFE;
        if (last == 0xBF) return 0xFFFF;
    }
    return std::nullopt;
}

bool is_xml_text(std::string_view text) { return first_invalid_xml_text(text) == text.size(); }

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
