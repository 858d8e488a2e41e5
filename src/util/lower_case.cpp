#include "util/lower_case.hpp"

#include <cstdint>
#include <vector>

#include <utf8proc.h>

namespace delva {

namespace {

constexpr utf8proc_int32_t kReplacement = 0xFFFD;
constexpr utf8proc_int32_t kCapitalSigma = 0x03A3;

bool is_cased(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT: return true;
        default: return utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp;
    }
}

// Characters that a word may hold between letters without ending it (marks, format
// characters, modifiers and the apostrophes and points that join words).
bool is_case_ignorable(utf8proc_int32_t cp) {
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_SK: return true;
        default: break;
    }
    switch (cp) {
        case 0x0027: case 0x002E: case 0x003A: case 0x005E: case 0x0060: case 0x00A8:
        case 0x00AD: case 0x00AF: case 0x00B4: case 0x00B7: case 0x00B8: case 0x0387:
        case 0x05F4: case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13:
        case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A: return true;
        default: return false;
    }
}

std::vector<utf8proc_int32_t> decode(std::string_view text) {
    std::vector<utf8proc_int32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(s, left, &cp);
        if (n <= 0) {
            out.push_back(kReplacement);
            n = 1;
        } else {
            out.push_back(cp);
        }
        s += n;
        left -= n;
    }
    return out;
}

void append(std::string& out, utf8proc_int32_t cp) {
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Every character but the capital sigma.
void append_lower(std::string& out, utf8proc_int32_t cp) {
    if (cp == 0x0130) {  // the one unconditional lower-case mapping to two characters
        out.push_back('i');
        append(out, 0x0307);
    } else {
        append(out, utf8proc_tolower(cp));
    }
}

// A capital sigma that ends a word: a cased letter before it and none after it, looking past
// case-ignorable characters on both sides.
bool is_final_sigma(const std::vector<utf8proc_int32_t>& cps, std::size_t at) {
    std::size_t i = at;
    bool cased_before = false;
    while (i > 0) {
        --i;
        if (is_case_ignorable(cps[i])) continue;
        cased_before = is_cased(cps[i]);
        break;
    }
    if (!cased_before) return false;
    for (std::size_t j = at + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j])) continue;
        return !is_cased(cps[j]);
    }
    return true;
}

// The whole text decoded first: a capital sigma's form depends on the characters around it.
std::string lower_case_in_context(std::string_view text) {
    const std::vector<utf8proc_int32_t> cps = decode(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == kCapitalSigma) {
            append(out, is_final_sigma(cps, i) ? 0x03C2 : 0x03C3);
        } else {
            append_lower(out, cps[i]);
        }
    }
    return out;
}

}  // namespace

std::string lower_case(std::string_view text) {
    // Only a capital sigma (the bytes CE A3) looks at its neighbours; without one every
    // character lower-cases on its own, the ASCII ones without the Unicode tables.
    if (text.find("\xCE\xA3") != std::string_view::npos) return lower_case_in_context(text);
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        if (*s < 0x80) {
            out.push_back(static_cast<char>(*s >= 'A' && *s <= 'Z' ? *s + ('a' - 'A') : *s));
            ++s;
            --left;
            continue;
        }
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(s, left, &cp);
        if (n <= 0) {
            append(out, kReplacement);
            n = 1;
        } else {
            append_lower(out, cp);
        }
        s += n;
        left -= n;
    }
    return out;
}

}  // namespace delva
