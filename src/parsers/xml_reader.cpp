/*
 * Reads XML text held in memory as a stream of events, one for each call of next(), which looks at
 * the byte at pos_ and hands over to the routine for markup, references or plain text. Events
 * carry offsets and views into the input instead of copies, so the input must outlive them;
 * attributes stay an unparsed slice that AttributeCursor walks and decode_attribute_value decodes.
 * A stack of open element names ties each end tag to its start tag. The first error ends the
 * stream, and later calls repeat it. The free functions at the top resolve references, trim,
 * normalise line ends and locate offsets.
 */
#include "parsers/xml_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

namespace delva::xml {

namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kDoctypeOpen = "<!DOCTYPE";

// The four white-space characters of XML markup; trim() uses the wider Unicode set of space_at
// instead.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// Byte classes for the scanning loops, which run over every byte of large files.
enum : std::uint8_t { kStopsText = 1, kStopsName = 2, kStopsTag = 4 };
// Built at compile time, so a scan costs one lookup per byte. A quote stops the tag scan because
// the reader then jumps to its partner, which keeps a '>' inside a value from ending the tag. A
// '/' stops a name but not the tag scan: read_start_tag looks back at it once the '>' is found.
constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> t{};
    t['<'] = kStopsText | kStopsName | kStopsTag;
    t['&'] = kStopsText;
    for (unsigned char c : {' ', '\t', '\n', '\r', '/'}) t[c] |= kStopsName;
    t['>'] = kStopsName | kStopsTag;
    t['"'] = kStopsName | kStopsTag;
    t['\''] = kStopsName | kStopsTag;
    return t;
}();
// The cast matters: where char is signed, a byte from 0x80 up would otherwise be a negative index.
inline bool has(char c, std::uint8_t cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// Bytes that may form the name of a reference. Anything else ends it, so "AT&T rules" or a
// stray "& " is a bare '&' rather than a reference that silently swallows text.
bool is_reference_name_byte(unsigned char c) {
    // Bytes from 0x80 up are accepted without decoding, so names with non-ASCII letters pass
    // whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.' || c >= 0x80;
}

// Writes the UTF-8 form of `cp` and answers its length; `out` needs room for 4 bytes. The range is
// not checked here, resolve_reference does that first. Example: U+00E9 gives 0xC0 | 3 = 0xC3 and
// 0x80 | 0x29 = 0xA9, so 2 bytes.
std::size_t encode_utf8(std::uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Where a reference that starts at text[at] == '&' ends: the offset of its ';', or npos when
// the '&' starts no reference.
std::size_t reference_end(std::string_view text, std::size_t at) {
    std::size_t j = at + 1;
    // A '#' counts only straight after the '&'; further on it ends the name, and the missing ';'
    // then makes this no reference.
    if (j < text.size() && text[j] == '#') ++j;
    while (j < text.size() && is_reference_name_byte(static_cast<unsigned char>(text[j]))) ++j;
    // The last test turns down "&;", so a name cut out between '&' and ';' has at least one byte
    // and its name[0] may be read. "&#;" still passes here and is found malformed in
    // resolve_reference.
    if (j >= text.size() || text[j] != ';' || j == at + 1) return std::string_view::npos;
    return j;
}

std::string invalid_reference_text(std::string_view name) {
    return fmt::format("a referência de carácter «&{};» não designa um carácter XML", name);
}

// Three outcomes: resolved (kind set, text filled), unknown or malformed (the defaults), and a
// number that is no XML character (kind still Unknown, invalid_char set). A caller that must tell
// the last two apart has to look at invalid_char.
struct Resolved {
    RefKind kind = RefKind::Unknown;
    std::string_view text;  // the characters it stands for
    bool invalid_char = false;  // a character reference to something that is not an XML char
};

// Resolves the name of a reference (what stands between '&' and ';'). `buf` holds the UTF-8
// of a character reference.
Resolved resolve_reference(std::string_view name, char* buf) {
    // `name` must not be empty, which reference_end ensures.
    Resolved r;
    if (name[0] != '#') {
        if (name == "lt") r.text = "<";
        else if (name == "gt") r.text = ">";
        else if (name == "amp") r.text = "&";
        else if (name == "apos") r.text = "'";
        else if (name == "quot") r.text = "\"";
        else return r;
        r.kind = RefKind::Predefined;
        return r;
    }
    // Only a small 'x' marks hexadecimal: in "&#X41;" the 'X' is read as a decimal digit, fails,
    // and the reference stays Unknown.
    bool hex = name.size() > 1 && name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return r;
    std::uint32_t cp = 0;
    bool too_big = false;
    for (char c : digits) {
        std::uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
        else return r;  // not a number: a malformed reference, which stands for nothing
        // Once past 0x10FFFF the number is no longer updated, so a long run of digits cannot wrap
        // round to a valid character. The loop still goes on, because a later non-digit makes the
        // reference malformed rather than out of range.
        if (!too_big) {
            cp = cp * (hex ? 16 : 10) + d;
            if (cp > 0x10FFFF) too_big = true;
        }
    }
    if (too_big || !is_xml_char(cp)) {
        r.invalid_char = true;
        return r;
    }
    r.kind = RefKind::Character;
    // For a character reference the text is a view of `buf`, good only until that buffer is
    // written again; the predefined ones view literals.
    r.text = std::string_view(buf, encode_utf8(cp, buf));
    return r;
}

// Length of the Unicode white-space character that starts text[i], or 0.
std::size_t space_at(std::string_view t, std::size_t i) {
    // Reads t[i] at once, so `i` must be inside the text; longer sequences are compared only when
    // enough bytes remain.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    unsigned char c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    std::size_t n = t.size() - i;
    // U+0085 and U+00A0, the two that take two bytes in UTF-8; the ones below take three.
    if (c == 0xC2 && n >= 2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    if (n < 3) return 0;
    unsigned char c1 = b(i + 1), c2 = b(i + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
        return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the Unicode white-space character that ends text[0, end), or 0.
std::size_t space_before(std::string_view t, std::size_t end) {
    // `end` must be above 0.
    unsigned char c = static_cast<unsigned char>(t[end - 1]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    // Tries a character that starts two, then three bytes back. The length must match exactly: an
    // ASCII space at that place would answer 1, though it does not reach `end`. The text is cut at
    // `end` so that no later byte is taken into the match.
    if (end >= 2 && space_at(t.substr(0, end), end - 2) == 2) return 2;
    if (end >= 3 && space_at(t.substr(0, end), end - 3) == 3) return 3;
    return 0;
}

}  // namespace

// An offset past the end counts as the end. Columns count characters, not bytes, by leaving out
// UTF-8 continuation bytes. Example: in "ab\né!" the '!' is at offset 5; the line starts at 3, so
// one is added to the line, and one to the column for the two-byte é.
LineColumn line_and_column(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, std::min(at, text.size()));
    // Without a line feed rfind gives npos, and npos + 1 wraps to 0.
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
    LineColumn out;
    out.line += static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    for (char c : before.substr(line_start)) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++out.column;
    }
    return out;
}

// Removes Unicode white space from both ends without copying; text made only of white space gives
// an empty view.
std::string_view trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e) {
        std::size_t k = space_at(text.substr(0, e), b);
        if (k == 0) break;
        b += k;
    }
    while (e > b) {
        // The view starts at `b`, so the backward look cannot reach into what the front loop
        // already removed.
        std::size_t k = space_before(text.substr(b), e - b);
        if (k == 0) break;
        e -= k;
    }
    return text.substr(b, e - b);
}

// Appends with line ends normalised: "a\r\nb\rc" is added as "a\nb\nc". Pass a run whole, since a
// "\r\n" split over two calls would give two line feeds.
void append_text(std::string& out, std::string_view raw) {
    for (;;) {
        std::size_t cr = raw.find('\r');
        if (cr == std::string_view::npos) {
            out.append(raw);
            return;
        }
        out.append(raw.substr(0, cr));
        out.push_back('\n');
        // Drops the '\r' together with a '\n' right behind it; the line feed pushed above stands
        // for both.
        raw.remove_prefix(cr + 1 < raw.size() && raw[cr + 1] == '\n' ? cr + 2 : cr + 1);
    }
}

// Gives nothing as soon as one '&' starts no reference or one that cannot be resolved, so a caller
// never gets a half-decoded value. A literal tab or line break becomes a space, while one written
// as "&#10;" is kept, because resolved text is appended without passing through that branch.
std::optional<std::string> decode_attribute_value(std::string_view raw) {
    std::string out;
    // Enough for the whole result: a reference that resolves takes at least 4 bytes and yields at
    // most 4.
    out.reserve(raw.size());
    char buf[4];
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '&') {
            std::size_t semi = reference_end(raw, i);
            if (semi == std::string_view::npos) return std::nullopt;
            Resolved r = resolve_reference(raw.substr(i + 1, semi - i - 1), buf);
            if (r.kind == RefKind::Unknown) return std::nullopt;
            out.append(r.text);
            // Stops on the ';', which the loop's own increment then passes.
            i = semi;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Gives the next name="value" pair and passes over what does not have that form, without reporting
// it. The value is left undecoded, and a repeated name is returned each time it occurs. The
// offsets in the result are shifted by base_, whereas i_ counts within text_.
std::optional<Attribute> AttributeCursor::next() {
    const std::size_t n = text_.size();
    auto skip_space = [&] {
        while (i_ < n && is_space(text_[i_])) ++i_;
    };
    for (;;) {
        skip_space();
        if (i_ >= n) return std::nullopt;
        char c = text_[i_];
        if (is_quote(c)) {  // a value without a name: skip it whole
            std::size_t close = text_.find(c, i_ + 1);
            i_ = close == std::string_view::npos ? n : close + 1;
            continue;
        }
        if (c == '=' || c == '/') {
            ++i_;
            continue;
        }
        // The checks above rule out space, quote, '=' and '/', so the name has at least one byte
        // and each round moves forward.
        std::size_t name_begin = i_;
        while (i_ < n && !is_space(text_[i_]) && text_[i_] != '=' && !is_quote(text_[i_]) && text_[i_] != '/') ++i_;
        std::string_view name = text_.substr(name_begin, i_ - name_begin);
        skip_space();
        // i_ already stands on the next item, which the new round reads afresh: `checked id="7"`
        // gives only id.
        if (i_ >= n || text_[i_] != '=') continue;  // a name without a value
        ++i_;
        skip_space();
        if (i_ >= n) return std::nullopt;
        char q = text_[i_];
        if (!is_quote(q)) {  // an unquoted value: skip it
            while (i_ < n && !is_space(text_[i_])) ++i_;
            continue;
        }
        std::size_t close = text_.find(q, i_ + 1);
        // Moving to the end makes later calls answer nothing too, instead of reading the unclosed
        // value as attributes.
        if (close == std::string_view::npos) {
            i_ = n;
            return std::nullopt;
        }
        Attribute a;
        a.name = name;
        a.raw_value = text_.substr(i_ + 1, close - i_ - 1);
        a.name_begin = base_ + name_begin;
        a.value_begin = base_ + i_ + 1;
        a.value_end = base_ + close;
        i_ = close + 1;
        return a;
    }
}

// full_ is the whole input and in_ the leading part that is valid XML text; scanning uses in_, and
// a difference in length tells later that the text went bad. With TextCheck::Checked the caller
// vouches for the input and the scan is skipped.
Reader::Reader(std::string_view input, TextCheck check)
    : full_(input), in_(check == TextCheck::Checked ? input : input.substr(0, first_invalid_xml_text(input))) {
    open_.reserve(32);
}

// Reads only the part from `begin` to `end`, with `open` naming the elements already open there,
// outermost first, so that end tags in the part can be matched. The names are copied as views, so
// their characters must outlive the reader. Text before `begin` is kept in full_, which leaves
// offsets and line numbers relative to the whole input.
Reader::Reader(std::string_view input, std::size_t begin, std::size_t end, const std::vector<std::string_view>& open,
               TextCheck check)
    : full_(input.substr(0, end)), pos_(std::min(begin, full_.size())) {
    // Only the bytes from pos_ on are checked; what lies before is taken as it is.
    in_ = check == TextCheck::Checked ? full_ : full_.substr(0, pos_ + first_invalid_xml_text(full_.substr(pos_)));
    open_.reserve(std::max<std::size_t>(32, open.size()));
    open_.assign(open.begin(), open.end());
}

// The message moves into a member because the event's text is only a view of it. Setting done_
// makes next() return this same event from now on.
const Event& Reader::emit_error(std::size_t at, std::string message) {
    message_ = std::move(message);
    ev_ = Event{};
    ev_.kind = EventKind::Error;
    ev_.begin = at;
    ev_.end = at;
    ev_.text = message_;
    done_ = true;
    return ev_;
}

// The input stops short of its end where it stops being XML text. Everything before that
// reads as it would in a clean input, so the fault is reported where the reader reaches it,
// after any fault that comes earlier in the input.
const Event& Reader::emit_text_fault() {
    const std::size_t at = in_.size();
    // The offending character lies just past in_, so it is looked up in full_. When it decodes to
    // a character that XML forbids, the message gives its code and place; otherwise the bytes
    // themselves are not UTF-8.
    if (const std::optional<std::uint32_t> c = forbidden_char_at(full_, at)) {
        const LineColumn where = line_and_column(full_, at);
        return emit_error(at, fmt::format("carácter U+{:04X} que o XML não admite, na linha {}, coluna {}", *c,
                                          where.line, where.column));
    }
    return emit_error(at, "sequência UTF-8 inválida");
}

// The input ended inside a construct; when it "ended" only because it stopped being XML text,
// that is the fault to report.
const Event& Reader::end_of_construct(std::size_t at, const char* what) {
    if (in_.size() < full_.size()) return emit_text_fault();
    return emit_error(at, fmt::format("o texto termina dentro de {}", what));
}

// Returns a reference to the single event ev_, which the following call overwrites; copy what must
// last longer.
const Event& Reader::next() {
    if (done_) return ev_;
    // The name of a closed element leaves the stack only on the call after its end tag, so open_
    // still includes it while the caller handles that event.
    if (pop_pending_) {
        open_.pop_back();
        pop_pending_ = false;
    }
    if (pos_ >= in_.size()) {
        if (in_.size() < full_.size()) return emit_text_fault();
        ev_ = Event{};
        ev_.kind = EventKind::End;
        ev_.begin = ev_.end = pos_;
        done_ = true;
        return ev_;
    }
    char c = in_[pos_];
    if (c == '<') return read_markup();
    if (c == '&') return read_reference();
    return read_text();
}

// next() comes here on a byte other than '<' and '&', so the run is never empty. Line ends are
// left raw, and a reference splits the text: "a&amp;b" gives Text, Reference, Text.
const Event& Reader::read_text() {
    const char* s = in_.data();
    std::size_t p = pos_, n = in_.size();
    while (p < n && !has(s[p], kStopsText)) ++p;
    ev_ = Event{};
    ev_.kind = EventKind::Text;
    ev_.begin = pos_;
    ev_.end = p;
    ev_.text = in_.substr(pos_, p - pos_);
    pos_ = p;
    return ev_;
}

// An unknown name such as "&foo;" is not an error: it comes out as an event of kind Unknown with
// its name and an empty text, for the caller to decide.
const Event& Reader::read_reference() {
    std::size_t semi = reference_end(in_, pos_);
    if (semi == std::string_view::npos) {
        // Tells a reference cut off by the end of the input ("&am") from a bare '&' ("& b"): only
        // in the first do name bytes run to the very end.
        std::size_t j = pos_ + 1;
        while (j < in_.size() && (in_[j] == '#' || is_reference_name_byte(static_cast<unsigned char>(in_[j])))) ++j;
        if (j >= in_.size()) return end_of_construct(pos_, "uma referência");
        return emit_error(pos_, "«&» que não inicia nenhuma referência (escreva &amp;)");
    }
    std::string_view name = in_.substr(pos_ + 1, semi - pos_ - 1);
    Resolved r = resolve_reference(name, ref_buf_);
    if (r.invalid_char) {
        return emit_error(pos_, invalid_reference_text(name));
    }
    ev_ = Event{};
    ev_.kind = EventKind::Reference;
    ev_.begin = pos_;
    ev_.end = semi + 1;
    ev_.name = name;
    // For a character reference this views ref_buf_, which a later reference, or a start tag with
    // one in a value, may overwrite.
    ev_.text = r.text;
    ev_.ref = r.kind;
    pos_ = semi + 1;
    return ev_;
}

const Event& Reader::read_markup() {
    if (pos_ + 1 >= in_.size()) return end_of_construct(pos_, "uma marca");
    switch (in_[pos_ + 1]) {
        case '/': return read_end_tag();
        case '?': return read_pi();
        case '!': return read_bang();
        default: return read_start_tag();
    }
}

// Takes the name, then looks for the closing '>' while jumping over quoted values. The attributes
// are not parsed, only cut out as a slice, so a malformed one does not fail here.
const Event& Reader::read_start_tag() {
    const std::size_t n = in_.size();
    std::size_t p = pos_ + 1;
    while (p < n && !has(in_[p], kStopsName)) ++p;
    const std::size_t name_end = p;
    if (name_end == pos_ + 1) {
        if (p >= n) return end_of_construct(pos_, "uma marca");
        return emit_error(pos_, "marca sem nome de elemento");
    }
    // Find the closing '>' outside quoted values.
    std::size_t q = p;
    for (;;) {
        while (q < n && !has(in_[q], kStopsTag)) ++q;
        if (q >= n) return end_of_construct(pos_, "uma marca");
        char c = in_[q];
        if (c == '>') break;
        if (is_quote(c)) {
            std::size_t close = in_.find(c, q + 1);
            if (close == std::string_view::npos) return end_of_construct(pos_, "uma marca");
            // A value is kept raw and written back as it was, so a reference to a character
            // XML forbids would reach the export: refused here as it is in text.
            // Searched within the value only: most values hold no '&'.
            const std::string_view value = in_.substr(0, close);
            // `value` ends at the closing quote but starts at offset 0, so `amp` is an offset into
            // the input and can be reported directly. A bare '&' and named references pass; only
            // numeric ones are tested.
            for (std::size_t amp = value.find('&', q + 1); amp != std::string_view::npos;
                 amp = value.find('&', amp + 1)) {
                std::size_t semi = reference_end(value, amp);
                if (semi == std::string_view::npos) continue;
                std::string_view name = value.substr(amp + 1, semi - amp - 1);
                if (name[0] != '#') continue;
                if (resolve_reference(name, ref_buf_).invalid_char) {
                    return emit_error(amp, invalid_reference_text(name));
                }
            }
            q = close + 1;
            continue;
        }
        if (c == '<') {
            return emit_error(q, fmt::format("«<» dentro da marca <{}>", in_.substr(pos_ + 1, name_end - pos_ - 1)));
        }
        ++q;
    }
    // In "<a/>" the name ends at 2 and the '>' is at 3, so the '/' at 2 makes the tag empty and is
    // left out of the attributes.
    const bool empty = in_[q - 1] == '/' && q - 1 >= name_end;
    const std::size_t attr_end = empty ? q - 1 : q;
    ev_ = Event{};
    ev_.kind = empty ? EventKind::EmptyTag : EventKind::StartTag;
    ev_.begin = pos_;
    ev_.end = q + 1;
    ev_.name = in_.substr(pos_ + 1, name_end - pos_ - 1);
    ev_.attributes = in_.substr(name_end, attr_end - name_end);
    // Where the slice starts in the input, needed to turn positions inside it back into input
    // offsets.
    ev_.attributes_begin = name_end;
    // An empty tag has no end tag to match, so it never goes on the stack.
    if (!empty) open_.push_back(ev_.name);
    pos_ = q + 1;
    return ev_;
}

// White space may follow the name but not precede it: "</ a>" has an empty name and is malformed.
// Names are compared byte for byte with the innermost open element, so case counts.
const Event& Reader::read_end_tag() {
    const std::size_t n = in_.size();
    std::size_t p = pos_ + 2;
    while (p < n && !is_space(in_[p]) && in_[p] != '>' && in_[p] != '<') ++p;
    std::string_view name = in_.substr(pos_ + 2, p - pos_ - 2);
    while (p < n && is_space(in_[p])) ++p;
    if (p >= n) return end_of_construct(pos_, "uma marca de fim");
    if (in_[p] != '>' || name.empty()) {
        return emit_error(pos_, fmt::format("marca de fim malformada «</{}»", name));
    }
    if (open_.empty()) return emit_error(pos_, fmt::format("marca de fim </{}> sem elemento aberto", name));
    if (open_.back() != name) {
        return emit_error(pos_, fmt::format("a marca de fim </{}> não fecha <{}>", name, open_.back()));
    }
    ev_ = Event{};
    ev_.kind = EventKind::EndTag;
    ev_.begin = pos_;
    ev_.end = p + 1;
    ev_.name = name;
    // Popped by the following next(), not here.
    pop_pending_ = true;
    pos_ = p + 1;
    return ev_;
}

// Runs to the first "?>", whatever stands between. The target ends at white space or at the close,
// and the exact name "xml" alone makes it a Declaration.
const Event& Reader::read_pi() {
    std::size_t close = in_.find("?>", pos_ + 2);
    if (close == std::string_view::npos) return end_of_construct(pos_, "uma instrução de processamento");
    std::size_t t = pos_ + 2;
    while (t < close && !is_space(in_[t])) ++t;
    std::string_view target = in_.substr(pos_ + 2, t - pos_ - 2);
    if (target.empty()) return emit_error(pos_, "instrução de processamento sem nome");
    while (t < close && is_space(in_[t])) ++t;
    ev_ = Event{};
    ev_.kind = target == "xml" ? EventKind::Declaration : EventKind::ProcessingInstruction;
    ev_.begin = pos_;
    ev_.end = close + 2;
    ev_.name = target;
    ev_.text = in_.substr(t, close - t);
    pos_ = close + 2;
    return ev_;
}

const Event& Reader::read_bang() {
    std::string_view rest = in_.substr(pos_);
    // True when the input ends partway through an opener, as in "<![CDA"; `rest` runs to the end
    // of the input, so being shorter means cut off. This is reported as a truncated mark rather
    // than an unknown one.
    auto truncated_opener = [&](std::string_view opener) {
        return rest.size() < opener.size() && opener.substr(0, rest.size()) == rest;
    };
    ev_ = Event{};
    ev_.begin = pos_;
    if (rest.starts_with(kCommentOpen)) {
        // The search starts behind the opener, so the dashes of "<!-->" cannot serve as its close
        // as well.
        std::size_t close = in_.find("-->", pos_ + kCommentOpen.size());
        if (close == std::string_view::npos) return end_of_construct(pos_, "um comentário");
        ev_.kind = EventKind::Comment;
        ev_.text = in_.substr(pos_ + kCommentOpen.size(), close - pos_ - kCommentOpen.size());
        ev_.end = close + 3;
    } else if (rest.starts_with(kCDataOpen)) {
        std::size_t close = in_.find("]]>", pos_ + kCDataOpen.size());
        if (close == std::string_view::npos) return end_of_construct(pos_, "uma secção CDATA");
        ev_.kind = EventKind::CData;
        ev_.text = in_.substr(pos_ + kCDataOpen.size(), close - pos_ - kCDataOpen.size());
        ev_.end = close + 3;
    } else if (rest.starts_with(kDoctypeOpen)) {
        // Skipped whole: quoted literals, the internal subset and comments inside it may hold
        // '>' without ending the declaration. Nothing in it is interpreted.
        const std::size_t n = in_.size();
        std::size_t q = pos_ + kDoctypeOpen.size();
        // Counts open '[': a '>' ends the declaration only at 0. In `<!DOCTYPE a [<!ENTITY b
        // "]>">]>` the quoted "]>" is jumped over and the '>' after it is met at depth 1, so the
        // last one ends it.
        int depth = 0;
        for (;;) {
            if (q >= n) return end_of_construct(pos_, "uma declaração de tipo de documento");
            char c = in_[q];
            if (c == '>' && depth == 0) break;
            if (is_quote(c)) {
                std::size_t close = in_.find(c, q + 1);
                if (close == std::string_view::npos) return end_of_construct(pos_, "uma declaração de tipo de documento");
                q = close + 1;
                continue;
            }
            // Comments are jumped whole because an apostrophe in one, as in "don't", would be
            // taken for an opening quote.
            if (c == '<' && depth > 0 && in_.substr(q).starts_with(kCommentOpen)) {
                std::size_t close = in_.find("-->", q + kCommentOpen.size());
                if (close == std::string_view::npos) return end_of_construct(pos_, "uma declaração de tipo de documento");
                q = close + 3;
                continue;
            }
            if (c == '[') ++depth;
            else if (c == ']' && depth > 0) --depth;
            ++q;
        }
        ev_.kind = EventKind::Doctype;
        ev_.text = in_.substr(pos_ + kDoctypeOpen.size(), q - pos_ - kDoctypeOpen.size());
        ev_.end = q + 1;
    } else if (truncated_opener(kCommentOpen) || truncated_opener(kCDataOpen) || truncated_opener(kDoctypeOpen)) {
        return end_of_construct(pos_, "uma marca");
    } else {
        return emit_error(pos_, "marcação «<!» desconhecida");
    }
    // Shared by the three accepted forms; the failing branches have returned before.
    pos_ = ev_.end;
    return ev_;
}

}  // namespace delva::xml
