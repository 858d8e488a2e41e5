#pragma once

// The one JSON reader of the program, shared by the value model (json.hpp) and the free
// document (json_free.hpp). It is a single forward pass over the text that reports what it
// reads to a builder; the builder decides how values are stored. Not for use outside the
// JSON layer: callers want json::parse or json::parse_free.
//
// Builder interface (P is json::Position; positions are computed only when the builder's
// `kPositions` is true, otherwise a zero position is passed):
//   static constexpr bool kPositions;
//   void null(P); void boolean(bool, P); void integer(std::int64_t, P);
//   void unsigned_integer(std::uint64_t, std::string_view source, P);
//   void floating(double, std::string_view big_integer_source, P);   // source empty unless
//                                                                    // an integer literal
//   void string(std::string_view, P);
//   void begin_array(P); void end_array(); void begin_object(P); void end_object();
//   void key(std::string_view, P);
//
// The text is either one whole view, or read in parts from a source (`Streamed`): the reader
// then holds a window of the text from the start of the token it is reading, refilled as it
// goes, so that a large file is parsed without being held whole. Every check, value and
// error (message and position) is the same either way.

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "models/json.hpp"

namespace delva::json {

// The readers keep the source text of big numbers in a slot that Value keeps private.
struct ValueSourceAccess {
    static void set(Value& v, std::string_view source) {
        delete v.str_;
        v.str_ = source.empty() ? nullptr : new std::string(source);
    }
};

}  // namespace delva::json

namespace delva::json::detail {

// Arrays and objects may nest 127 levels; opening the 128th fails.
inline constexpr int kMaxDepth = 128;

// Decodes one UTF-8 sequence strictly (no overlong forms, no surrogates, nothing above
// U+10FFFF). Returns its length, or 0 when the bytes at `p` are not a valid sequence.
inline int utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    const std::ptrdiff_t left = end - p;
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || (p[1] & 0xC0) != 0x80) return 0;
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3) return 0;
        const unsigned char c1 = p[1];
        if ((c1 & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
        if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4) return 0;
        const unsigned char c1 = p[1];
        if ((c1 & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
        if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Where a streamed read takes its text from: up to `capacity` bytes into `into`, 0 at the
// end of the text (or after a failure, which the source keeps).
using ReadSome = std::function<std::size_t(char* into, std::size_t capacity)>;

// Bytes asked of a source at a time; a token longer than the window grows it.
inline constexpr std::size_t kStreamWindow = std::size_t{1} << 20;

template <class Builder, bool Streamed = false>
class Reader {
public:
    Reader(std::string_view text, Builder& builder)
        : p_(reinterpret_cast<const unsigned char*>(text.data())),
          end_(p_ + text.size()),
          keep_(p_),
          line_start_(p_),
          col_ptr_(p_),
          b_(builder) {}

    Reader(ReadSome source, Builder& builder) : source_(std::move(source)), b_(builder) {
        static_assert(Streamed);
        window_.resize(kStreamWindow);
        p_ = end_ = keep_ = line_start_ = col_ptr_ = reinterpret_cast<const unsigned char*>(window_.data());
        more();
    }

    // Reads one whole text. On failure `error()` holds the message and position.
    bool run() {
        skip_ws();
        if (!read_tree()) return false;
        skip_ws();
        if (p_ != end_) return fail_at("trailing characters", p_);
        return true;
    }

    Error& error() { return error_; }

private:
    enum : unsigned char { kArray = 0, kObject = 1 };

    // ---- positions ----------------------------------------------------------------------

    // Number of characters (not bytes) in [line_start_, q): continuation bytes do not count.
    std::uint32_t chars_before(const unsigned char* q) {
        if (q < col_ptr_) {
            col_ptr_ = line_start_;
            col_count_ = line_base_count_;
        }
        std::uint32_t n = col_count_;
        for (const unsigned char* s = col_ptr_; s < q; ++s) n += ((*s & 0xC0) != 0x80);
        col_ptr_ = q;
        col_count_ = n;
        return n;
    }
    // Position of the character at q (1-based column).
    Position pos_of(const unsigned char* q) { return Position{line_, chars_before(q) + 1}; }
    Position value_pos(const unsigned char* q) {
        if constexpr (Builder::kPositions) return pos_of(q);
        else return Position{};
    }

    // Errors name the offending character; at the end of the text, the last character read.
    bool fail_at(const char* message, const unsigned char* q) {
        error_.message = message;
        if (q >= end_) {
            error_.position = Position{line_, chars_before(end_)};
        } else {
            // The line of q may be later than the current one only inside white space, which
            // never fails, so line_ is q's line.
            error_.position = pos_of(q);
        }
        return false;
    }
    bool fail_eof(const char* message) { return fail_at(message, end_); }

    // ---- the window of a streamed text ----------------------------------------------------

    // Reads more of a streamed text behind what the window holds, keeping it from `keep_` on
    // (the start of the token being read; nothing before it is looked at again). False at the
    // end of the text, and always for a whole text.
    bool more() {
        if constexpr (!Streamed) {
            return false;
        } else {
            if (source_done_) return false;
            auto* base = reinterpret_cast<unsigned char*>(window_.data());
            const std::size_t kept = static_cast<std::size_t>(end_ - keep_);
            // Columns are counted from the start of the line; what is let go of the line is
            // counted once here.
            if (line_start_ < keep_) {
                line_base_count_ = chars_before(keep_);
                line_start_ = keep_;
                col_ptr_ = keep_;
                col_count_ = line_base_count_;
            }
            const std::ptrdiff_t p_at = p_ - keep_;
            const std::ptrdiff_t line_at = line_start_ - keep_;
            const std::ptrdiff_t col_at = col_ptr_ - keep_;
            if (keep_ != base && kept > 0) std::memmove(base, keep_, kept);
            if (window_.size() - kept < kStreamWindow / 2) {
                window_.resize(std::max(window_.size() * 2, kept + kStreamWindow));
                base = reinterpret_cast<unsigned char*>(window_.data());
            }
            const std::size_t got =
                source_(reinterpret_cast<char*>(base) + kept, window_.size() - kept);
            keep_ = base;
            line_start_ = base + line_at;
            col_ptr_ = base + col_at;
            p_ = base + p_at;
            end_ = base + kept + got;
            if (got == 0) source_done_ = true;
            return got > 0;
        }
    }

    // Whether p_ is at the end of the text, reading more of a streamed one first.
    bool at_end() {
        if (p_ != end_) return false;
        return !more();
    }
    // At least `n` bytes from p_ when the text has them.
    void ensure(std::ptrdiff_t n) {
        if constexpr (Streamed) {
            while (end_ - p_ < n && more()) {
            }
        }
    }

    // ---- white space --------------------------------------------------------------------

    void skip_ws() {
        for (;;) {
            if (p_ == end_) {
                keep_ = p_;
                if (!more()) break;
            }
            const unsigned char c = *p_;
            if (c == ' ' || c == '\t' || c == '\r') {
                ++p_;
            } else if (c == '\n') {
                ++p_;
                ++line_;
                line_start_ = p_;
                col_ptr_ = p_;
                col_count_ = 0;
                line_base_count_ = 0;
                // An indented text starts most lines with spaces: eight at a time.
                constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
                while (end_ - p_ >= 8) {
                    std::uint64_t v;
                    std::memcpy(&v, p_, 8);
                    if (v != kSpaces) break;
                    p_ += 8;
                }
            } else {
                break;
            }
        }
    }

    // ---- structure ----------------------------------------------------------------------

    bool read_tree() {
        unsigned char stack[kMaxDepth];
        int depth = 0;

    value:
        if (p_ == end_) return fail_eof("EOF while parsing a value");
        switch (*p_) {
            case '[': {
                if (depth + 1 >= kMaxDepth) return fail_at("recursion limit exceeded", p_);
                b_.begin_array(value_pos(p_));
                stack[depth++] = kArray;
                ++p_;
                skip_ws();
                if (p_ == end_) return fail_eof("EOF while parsing a list");
                if (*p_ == ']') {
                    ++p_;
                    --depth;
                    b_.end_array();
                    goto after_value;
                }
                goto value;
            }
            case '{': {
                if (depth + 1 >= kMaxDepth) return fail_at("recursion limit exceeded", p_);
                b_.begin_object(value_pos(p_));
                stack[depth++] = kObject;
                ++p_;
                skip_ws();
                if (p_ == end_) return fail_eof("EOF while parsing an object");
                if (*p_ == '}') {
                    ++p_;
                    --depth;
                    b_.end_object();
                    goto after_value;
                }
                goto key;
            }
            case '"': {
                const Position pos = value_pos(p_);
                std::string_view s;
                if (!read_string(s)) return false;
                b_.string(s, pos);
                goto after_value;
            }
            case 't':
                if (!read_literal("true")) return false;
                b_.boolean(true, value_pos(p_ - 4));
                goto after_value;
            case 'f':
                if (!read_literal("false")) return false;
                b_.boolean(false, value_pos(p_ - 5));
                goto after_value;
            case 'n':
                if (!read_literal("null")) return false;
                b_.null(value_pos(p_ - 4));
                goto after_value;
            default:
                if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
                    if (!read_number()) return false;
                    goto after_value;
                }
                return fail_at("expected value", p_);
        }

    after_value:
        if (depth == 0) return true;
        skip_ws();
        if (stack[depth - 1] == kArray) {
            if (p_ == end_) return fail_eof("EOF while parsing a list");
            if (*p_ == ',') {
                ++p_;
                skip_ws();
                if (p_ != end_ && *p_ == ']') return fail_at("trailing comma", p_);
                goto value;
            }
            if (*p_ == ']') {
                ++p_;
                --depth;
                b_.end_array();
                goto after_value;
            }
            return fail_at("expected `,` or `]`", p_);
        }
        if (p_ == end_) return fail_eof("EOF while parsing an object");
        if (*p_ == ',') {
            ++p_;
            skip_ws();
            if (p_ != end_ && *p_ == '}') return fail_at("trailing comma", p_);
            goto key;
        }
        if (*p_ == '}') {
            ++p_;
            --depth;
            b_.end_object();
            goto after_value;
        }
        return fail_at("expected `,` or `}`", p_);

    key:
        if (p_ == end_) return fail_eof("EOF while parsing an object");
        if (*p_ != '"') return fail_at("key must be a string", p_);
        {
            const Position pos = value_pos(p_);
            std::string_view k;
            if (!read_string(k)) return false;
            b_.key(k, pos);
        }
        skip_ws();
        if (p_ == end_) return fail_eof("EOF while parsing an object");
        if (*p_ != ':') return fail_at("expected `:`", p_);
        ++p_;
        skip_ws();
        goto value;
    }

    bool read_literal(const char (&word)[5]) { return read_literal_n(word, 4); }
    bool read_literal(const char (&word)[6]) { return read_literal_n(word, 5); }
    bool read_literal_n(const char* word, int n) {
        keep_ = p_;
        for (int i = 0; i < n; ++i) {
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (*p_ != static_cast<unsigned char>(word[i])) return fail_at("expected ident", p_);
            ++p_;
        }
        return true;
    }

    // ---- numbers ------------------------------------------------------------------------

    static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool read_number() {
        keep_ = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (at_end()) return fail_eof("EOF while parsing a value");
        std::uint64_t magnitude = 0;
        bool too_big = false;  // beyond 2^64 - 1
        if (*p_ == '0') {
            ++p_;
            if (!at_end() && is_digit(*p_)) return fail_at("invalid number", p_);
        } else if (is_digit(*p_)) {
            while (!at_end() && is_digit(*p_)) {
                const unsigned d = *p_ - '0';
                if (!too_big) {
                    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                        too_big = true;
                    } else {
                        magnitude = magnitude * 10 + d;
                    }
                }
                ++p_;
            }
        } else {
            return fail_at("invalid number", p_);
        }
        bool is_float = false;
        if (!at_end() && *p_ == '.') {
            is_float = true;
            ++p_;
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (!is_digit(*p_)) return fail_at("invalid number", p_);
            while (!at_end() && is_digit(*p_)) ++p_;
        }
        if (!at_end() && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (!at_end() && (*p_ == '+' || *p_ == '-')) ++p_;
            if (at_end()) return fail_eof("EOF while parsing a value");
            if (!is_digit(*p_)) return fail_at("invalid number", p_);
            while (!at_end() && is_digit(*p_)) ++p_;
        }
        // A streamed text may have moved in its window meanwhile; the number starts at keep_.
        const unsigned char* start = keep_;
        const std::string_view source(reinterpret_cast<const char*>(start), p_ - start);
        if (!is_float && !too_big) {
            constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative) {
                if (magnitude <= kInt64Max) {
                    b_.integer(static_cast<std::int64_t>(magnitude), value_pos(start));
                } else {
                    b_.unsigned_integer(magnitude, source, value_pos(start));
                }
                return true;
            }
            if (magnitude == 0) {
                b_.floating(-0.0, std::string_view(), value_pos(start));
                return true;
            }
            if (magnitude <= kInt64Max + 1) {
                b_.integer(static_cast<std::int64_t>(0 - magnitude), value_pos(start));
                return true;
            }
        }
        double d = 0.0;
        if (!to_double(source, d)) return fail_at("number out of range", start);
        b_.floating(d, is_float ? std::string_view() : source, value_pos(start));
        return true;
    }

    // Converts a JSON number text (already checked) without the C locale. Underflow gives
    // a zero of the number's sign; overflow fails, so no infinity is ever read.
    static bool to_double(std::string_view s, double& out) {
        const char* first = s.data();
        const char* last = first + s.size();
        auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
        if (ec == std::errc() && ptr == last) {
            return out - out == 0.0;  // finite
        }
        if (ec != std::errc::result_out_of_range) return false;
        // Out of range: decide between overflow and underflow by the decimal exponent of the
        // first significant digit.
        const bool negative = *first == '-';
        const char* q = first + (negative ? 1 : 0);
        long long point = 0;       // digits before the decimal point
        long long first_sig = -1;  // index of the first non-zero digit among all digits
        long long index = 0;
        bool in_fraction = false;
        for (; q < last && *q != 'e' && *q != 'E'; ++q) {
            if (*q == '.') {
                in_fraction = true;
                continue;
            }
            if (!in_fraction) ++point;
            if (*q != '0' && first_sig < 0) first_sig = index;
            ++index;
        }
        long long exponent = 0;
        if (q < last) {
            ++q;
            bool eneg = false;
            if (*q == '+' || *q == '-') eneg = *q++ == '-';
            for (; q < last; ++q) {
                if (exponent < 1000000000LL) exponent = exponent * 10 + (*q - '0');
            }
            if (eneg) exponent = -exponent;
        }
        if (first_sig < 0) {  // all zeros
            out = negative ? -0.0 : 0.0;
            return true;
        }
        // value = 0.d... * 10^(point - first_sig + exponent)
        const long long magnitude = point - first_sig + exponent;
        if (magnitude > 0) return false;  // overflow
        out = negative ? -0.0 : 0.0;
        return true;
    }

    // ---- strings ------------------------------------------------------------------------

    static bool hex_value(unsigned char c, unsigned& v) {
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        return true;
    }

    bool read_hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            unsigned v;
            if (!hex_value(*p_, v)) return fail_at("invalid escape", p_);
            out = out * 16 + v;
            ++p_;
        }
        return true;
    }

    // First byte in [p, p + 8) that is '"', '\\', a control character or non-ASCII, or 8.
    static unsigned special_in_8(const unsigned char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        const std::uint64_t quote = v ^ (ones * '"');
        const std::uint64_t slash = v ^ (ones * '\\');
        const std::uint64_t hits = (v & highs) | ((v - ones * 0x20) & ~v & highs) |
                                   ((quote - ones) & ~quote & highs) | ((slash - ones) & ~slash & highs);
        if (hits == 0) return 8;
        if constexpr (std::endian::native == std::endian::little) {
            return static_cast<unsigned>(__builtin_ctzll(hits)) / 8;
        } else {
            return static_cast<unsigned>(__builtin_clzll(hits)) / 8;
        }
    }

    // p_ at the opening quote. On success `out` views the decoded text: the input itself
    // when there is no escape, else the reader's scratch buffer (valid until the next read).
    bool read_string(std::string_view& out) {
        keep_ = p_;  // the opening quote: a streamed window keeps the string from here
        ++p_;
        // Fast path: no escape.
        for (;;) {
            while (end_ - p_ >= 8) {
                const unsigned k = special_in_8(p_);
                p_ += k;
                if (k < 8) break;
            }
            if (at_end()) return fail_eof("EOF while parsing a string");
            const unsigned char c = *p_;
            if (c == '"') {
                const unsigned char* start = keep_ + 1;
                out = std::string_view(reinterpret_cast<const char*>(start), p_ - start);
                ++p_;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string", p_);
            if (c >= 0x80) {
                ensure(4);
                const int n = utf8_sequence_length(p_, end_);
                if (n == 0) return fail_at("invalid unicode code point", p_);
                p_ += n;
            } else {
                ++p_;
            }
        }
        // Slow path: decode into the scratch buffer.
        scratch_.assign(reinterpret_cast<const char*>(keep_ + 1), p_ - (keep_ + 1));
        for (;;) {
            if (at_end()) return fail_eof("EOF while parsing a string");
            const unsigned char c = *p_;
            if (c == '"') {
                ++p_;
                out = scratch_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (at_end()) return fail_eof("EOF while parsing a string");
                const unsigned char e = *p_++;
                switch (e) {
                    case '"': scratch_.push_back('"'); break;
                    case '\\': scratch_.push_back('\\'); break;
                    case '/': scratch_.push_back('/'); break;
                    case 'b': scratch_.push_back('\b'); break;
                    case 'f': scratch_.push_back('\f'); break;
                    case 'n': scratch_.push_back('\n'); break;
                    case 'r': scratch_.push_back('\r'); break;
                    case 't': scratch_.push_back('\t'); break;
                    case 'u': {
                        unsigned cp;
                        if (!read_hex4(cp)) return false;
                        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("invalid unicode code point", p_ - 1);
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            ensure(2);
                            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                                if (p_ == end_) return fail_eof("EOF while parsing a string");
                                return fail_at("lone leading surrogate in hex escape", p_);
                            }
                            p_ += 2;
                            unsigned low;
                            if (!read_hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return fail_at("invalid unicode code point", p_ - 1);
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(scratch_, cp);
                        break;
                    }
                    default: return fail_at("invalid escape", p_ - 1);
                }
                continue;
            }
            if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string", p_);
            if (c >= 0x80) ensure(4);
            const unsigned char* run = p_;
            if (c >= 0x80) {
                const int n = utf8_sequence_length(p_, end_);
                if (n == 0) return fail_at("invalid unicode code point", p_);
                p_ += n;
            } else {
                ++p_;
            }
            while (end_ - p_ >= 8) {
                const unsigned k = special_in_8(p_);
                p_ += k;
                if (k < 8) break;
            }
            while (p_ != end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
            scratch_.append(reinterpret_cast<const char*>(run), p_ - run);
        }
    }

    const unsigned char* p_;
    const unsigned char* end_;
    const unsigned char* keep_;  // a streamed window keeps the text from here
    std::uint32_t line_ = 1;
    const unsigned char* line_start_;
    const unsigned char* col_ptr_;  // chars_before cache: counted up to here on this line
    std::uint32_t col_count_ = 0;
    std::uint32_t line_base_count_ = 0;  // characters of the line before line_start_
    ReadSome source_;
    std::string window_;
    bool source_done_ = false;
    Builder& b_;
    std::string scratch_;
    Error error_;
};

}  // namespace delva::json::detail
