#pragma once

// Text helpers of the generator. It writes every byte itself (never through the program's
// writers), so that a fault shared by the program's reader and writer cannot hide behind a
// round trip. Numbers go through std::to_chars only: no locale can turn 0.5 into 0,5.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "random.hpp"

namespace delva::bench {

inline void append_number(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
inline void append_unsigned(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
// Shortest text that reads back to the same double ("0.25", "1e-07", "6.02e+23").
inline void append_double(std::string& out, double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
// A value with at most `decimals` digits after the point, written shortest ("0.2", "12").
inline void append_rounded(std::string& out, double v, int decimals) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (s.find('.') != std::string_view::npos) {
        while (s.back() == '0') s.remove_suffix(1);
        if (s.back() == '.') s.remove_suffix(1);
    }
    if (s == "-0") s = "0";
    out.append(s);
}
inline std::string number_text(std::int64_t v) {
    std::string s;
    append_number(s, v);
    return s;
}

inline void append_xml_text(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}
inline void append_xml_attribute(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
}

inline void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// An upper-case GUID text, as Archicad writes them.
inline std::string guid_text(Rng& rng) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    std::uint64_t a = rng.next(), b = rng.next();
    for (int i = 0; i < 32; ++i) {
        std::uint64_t word = i < 16 ? a : b;
        s += kHex[(word >> ((i % 16) * 4)) & 15];
        if (i == 7 || i == 11 || i == 15 || i == 19) s += '-';
    }
    return s;
}

// Case changes that Unicode lower-casing undoes: ASCII and the Latin-1 letters (two-byte
// UTF-8 sequences C3 80..9E and C3 A0..BE), which cover the accented names the generator uses.
inline std::string lower_latin(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}
inline std::string upper_latin(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
            ++i;
        }
    }
    return out;
}

// Line writer for the tab-indented, one-element-per-line layout of Attribute Manager files.
class XmlLines {
public:
    explicit XmlLines(std::string& out) : out_(out) {}

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }
    void open(int depth, std::string_view name) {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += ">\n";
    }
    void close(int depth, std::string_view name) {
        indent(depth);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    void empty(int depth, std::string_view name) {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += "/>\n";
    }
    void raw_line(int depth, std::string_view text) {
        indent(depth);
        out_ += text;
        out_ += '\n';
    }
    void text(int depth, std::string_view name, std::string_view value) {
        begin_leaf(depth, name);
        append_xml_text(out_, value);
        end_leaf(name);
    }
    void integer(int depth, std::string_view name, std::int64_t value) {
        begin_leaf(depth, name);
        append_number(out_, value);
        end_leaf(name);
    }
    void real(int depth, std::string_view name, double value, int decimals = 6) {
        begin_leaf(depth, name);
        append_rounded(out_, value, decimals);
        end_leaf(name);
    }
    void boolean(int depth, std::string_view name, bool value) { text(depth, name, value ? "true" : "false"); }
    // An element that is empty-element when the text is empty, like Archicad's <Flags/>.
    void flags(int depth, std::string_view name, std::string_view value) {
        if (value.empty())
            empty(depth, name);
        else
            text(depth, name, value);
    }
    void rgb16(int depth, std::string_view name, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        open(depth, name);
        integer(depth + 1, "Red", r);
        integer(depth + 1, "Green", g);
        integer(depth + 1, "Blue", b);
        close(depth, name);
    }

    std::string& out() { return out_; }

private:
    void begin_leaf(int depth, std::string_view name) {
        indent(depth);
        out_ += '<';
        out_ += name;
        out_ += '>';
    }
    void end_leaf(std::string_view name) {
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    std::string& out_;
};

}  // namespace delva::bench
