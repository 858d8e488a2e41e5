#include "models/json.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "models/json_budget.hpp"
#include "models/json_reader.hpp"
#include "util/xml_text.hpp"

namespace delva::json {

std::string Error::to_string() const {
    if (position.line == 0) return message;
    std::string out = message;
    out += " at line ";
    out += std::to_string(position.line);
    out += " column ";
    out += std::to_string(position.column);
    return out;
}

// ---- Value ---------------------------------------------------------------------------------

Value Value::boolean(bool b) {
    Value v;
    v.type_ = Type::Bool;
    v.b_ = b;
    return v;
}

Value Value::integer(std::int64_t i) {
    Value v;
    v.type_ = Type::Int;
    v.i_ = i;
    return v;
}

Value Value::unsigned_integer(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return integer(static_cast<std::int64_t>(u));
    Value v;
    v.type_ = Type::UInt;
    v.u_ = u;
    return v;
}

Value Value::floating(double d) {
    Value v;
    v.type_ = Type::Float;
    v.f_ = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.type_ = Type::String;
    v.str_ = new std::string(std::move(s));
    return v;
}

Value Value::array() { return array(ArrayStorage()); }
Value Value::object() { return object(ObjectStorage()); }

Value Value::array(ArrayStorage items) {
    Value v;
    v.type_ = Type::Array;
    v.arr_ = new ArrayStorage(std::move(items));
    return v;
}

Value Value::object(ObjectStorage members) {
    Value v;
    v.type_ = Type::Object;
    v.obj_ = new ObjectStorage(std::move(members));
    return v;
}

bool Value::as_bool() const {
    assert(type_ == Type::Bool);
    return b_;
}

std::int64_t Value::as_int() const {
    assert(type_ == Type::Int);
    return i_;
}

std::uint64_t Value::as_uint() const {
    assert(type_ == Type::UInt);
    return u_;
}

double Value::as_float() const {
    switch (type_) {
        case Type::Int: return static_cast<double>(i_);
        case Type::UInt: return static_cast<double>(u_);
        default: assert(type_ == Type::Float); return f_;
    }
}

const std::string& Value::as_string() const {
    assert(type_ == Type::String);
    return *str_;
}
std::string& Value::as_string() {
    assert(type_ == Type::String);
    return *str_;
}
const Value::ArrayStorage& Value::as_array() const {
    assert(type_ == Type::Array);
    return *arr_;
}
Value::ArrayStorage& Value::as_array() {
    assert(type_ == Type::Array);
    return *arr_;
}
const Value::ObjectStorage& Value::as_object() const {
    assert(type_ == Type::Object);
    return *obj_;
}
Value::ObjectStorage& Value::as_object() {
    assert(type_ == Type::Object);
    return *obj_;
}

std::string_view Value::number_source() const {
    if ((type_ == Type::UInt || type_ == Type::Float) && str_ != nullptr) return *str_;
    return {};
}

const Value* Value::find(std::string_view key) const {
    if (type_ != Type::Object) return nullptr;
    for (const auto& m : *obj_) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

bool Value::operator==(const Value& other) const {
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Null: return true;
        case Type::Bool: return b_ == other.b_;
        case Type::Int: return i_ == other.i_;
        case Type::UInt: return u_ == other.u_;
        case Type::Float:
            // Big integers that round to the same double are still different numbers.
            if (number_source() != other.number_source()) return false;
            return f_ == other.f_ || (std::isnan(f_) && std::isnan(other.f_));
        case Type::String: return *str_ == *other.str_;
        case Type::Array: return *arr_ == *other.arr_;
        case Type::Object: {
            const auto& a = *obj_;
            const auto& b = *other.obj_;
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i].key != b[i].key || !(a[i].value == b[i].value)) return false;
            }
            return true;
        }
    }
    return false;
}

void Value::destroy() noexcept {
    if (type_ == Type::Array) delete arr_;
    else if (type_ == Type::Object) delete obj_;
    delete str_;
    str_ = nullptr;
    type_ = Type::Null;
    u_ = 0;
}

void Value::copy_from(const Value& other) {
    pos_ = other.pos_;
    u_ = other.u_;
    if (other.type_ == Type::Array) arr_ = new ArrayStorage(*other.arr_);
    else if (other.type_ == Type::Object) obj_ = new ObjectStorage(*other.obj_);
    str_ = other.str_ != nullptr ? new std::string(*other.str_) : nullptr;
    type_ = other.type_;
}

void Value::move_from(Value& other) noexcept {
    type_ = other.type_;
    pos_ = other.pos_;
    u_ = other.u_;
    str_ = other.str_;
    other.type_ = Type::Null;
    other.u_ = 0;
    other.str_ = nullptr;
}

Value::~Value() { destroy(); }
Value::Value(const Value& other) { copy_from(other); }
Value::Value(Value&& other) noexcept { move_from(other); }
Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);
        destroy();
        move_from(copy);
    }
    return *this;
}
Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        destroy();
        move_from(other);
    }
    return *this;
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// Thrown by the builder when its budget is spent, with the position of the value it had
// reached; the read ends there with kBudgetSpent.
struct BudgetSpent {
    Position position;
};

// Builds Values bottom-up: finished values wait on one stack and a closing bracket moves
// its elements into a container of exactly the right size, so no container grows element
// by element. With a budget, every allocation is charged as it is made (and never given
// back: the stack's room stays, and a tree's parts leave only as the records are read).
class ValueBuilder {
public:
    static constexpr bool kPositions = true;

    explicit ValueBuilder(MemoryBudget* budget) : budget_(budget) {}

    void null(Position p) { push(Value(), p); }
    void boolean(bool b, Position p) { push(Value::boolean(b), p); }
    void integer(std::int64_t i, Position p) { push(Value::integer(i), p); }
    void unsigned_integer(std::uint64_t u, std::string_view source, Position p) {
        charge(held_string(source.size()), p);
        push(with_source(Value::unsigned_integer(u), source), p);
    }
    void floating(double d, std::string_view source, Position p) {
        if (!source.empty()) charge(held_string(source.size()), p);
        push(with_source(Value::floating(d), source), p);
    }
    void string(std::string_view s, Position p) {
        charge(held_string(s.size()), p);
        push(Value::string(std::string(s)), p);
    }
    void begin_array(Position p) { frames_.push_back({values_.size(), keys_.size(), p}); }
    void begin_object(Position p) { frames_.push_back({values_.size(), keys_.size(), p}); }
    void key(std::string_view k, Position p) {
        charge(text_heap(k.size()), p);
        keys_.push_back({std::string(k), p});
        if (budget_) charge_growth(keys_, keys_room_, p);
    }
    void end_array() {
        const Frame f = frames_.back();
        frames_.pop_back();
        const std::size_t n = values_.size() - f.first_value;
        charge(kHeapBlock + sizeof(Value::ArrayStorage) + n * sizeof(Value), f.pos);
        Value::ArrayStorage items;
        items.reserve(n);
        for (std::size_t i = f.first_value; i < values_.size(); ++i) items.push_back(std::move(values_[i]));
        values_.resize(f.first_value);
        push(Value::array(std::move(items)), f.pos);
    }
    void end_object() {
        const Frame f = frames_.back();
        frames_.pop_back();
        const std::size_t n = values_.size() - f.first_value;
        charge(kHeapBlock + sizeof(Value::ObjectStorage) + n * sizeof(Value::ObjectMember), f.pos);
        Value::ObjectStorage members;
        members.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto& k = keys_[f.first_key + i];
            members.push_back({std::move(k.text), std::move(values_[f.first_value + i]), k.pos});
        }
        values_.resize(f.first_value);
        keys_.resize(f.first_key);
        push(Value::object(std::move(members)), f.pos);
    }

    Value take() {
        charge_rest();
        return std::move(values_.back());
    }

private:
    struct Frame {
        std::size_t first_value;
        std::size_t first_key;
        Position pos;
    };
    struct Key {
        std::string text;
        Position pos;
    };

    // The allocator's own bytes for each block it hands out.
    static constexpr std::uint64_t kHeapBlock = 16;
    // Charges are handed to the shared budget in batches of this many bytes.
    static constexpr std::uint64_t kBatch = std::uint64_t{64} << 10;

    // A text's bytes outside its std::string (a short one fits inside).
    static std::uint64_t text_heap(std::size_t n) { return n > 15 ? n + 1 + kHeapBlock : 0; }
    // A string value: its std::string of its own, and its text's bytes.
    static std::uint64_t held_string(std::size_t n) { return kHeapBlock + sizeof(std::string) + text_heap(n); }

    void charge(std::uint64_t bytes, Position p) {
        if (!budget_) return;
        uncharged_ += bytes;
        if (uncharged_ >= kBatch) charge_rest(p);
    }
    void charge_rest(Position p = {}) {
        if (!budget_ || uncharged_ == 0) return;
        const std::uint64_t bytes = uncharged_;
        uncharged_ = 0;
        if (!budget_->charge(bytes)) throw BudgetSpent{p};
    }
    // A stack that grew keeps its new room.
    template <class Stack>
    void charge_growth(const Stack& stack, std::size_t& room, Position p) {
        if (stack.capacity() == room) return;
        charge((stack.capacity() - room) * sizeof(typename Stack::value_type), p);
        room = stack.capacity();
    }

    static Value with_source(Value v, std::string_view source);
    void push(Value v, Position p) {
        v.set_position(p);
        values_.push_back(std::move(v));
        if (budget_) charge_growth(values_, values_room_, p);
    }

    MemoryBudget* budget_;
    std::uint64_t uncharged_ = 0;
    std::vector<Value> values_;
    std::vector<Key> keys_;
    std::vector<Frame> frames_;
    std::size_t values_room_ = 0;
    std::size_t keys_room_ = 0;
};

}  // namespace

namespace {
Value ValueBuilder::with_source(Value v, std::string_view source) {
    ValueSourceAccess::set(v, source);
    return v;
}
}  // namespace

Result<Value, Error> parse(std::string_view text, MemoryBudget* budget) {
    ValueBuilder builder(budget);
    try {
        detail::Reader<ValueBuilder> reader(text, builder);
        if (!reader.run()) return fail(std::move(reader.error()));
        return builder.take();
    } catch (const BudgetSpent& spent) {
        return fail(Error{std::string(kBudgetSpent), spent.position});
    }
}

// ---- writing -------------------------------------------------------------------------------

namespace {

// Index of the first byte in [i, size) that the escape rule touches ('"', '\\', or a
// control character), or size. Eight bytes at a time: most texts need no escape at all.
std::size_t next_to_escape(std::string_view s, std::size_t i) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (i + 8 <= s.size()) {
        std::uint64_t v;
        std::memcpy(&v, s.data() + i, 8);
        const std::uint64_t quote = v ^ (ones * '"');
        const std::uint64_t slash = v ^ (ones * '\\');
        // A byte below 0x20 or equal to '"' / '\\' sets its high bit here; bytes of 0x80 and
        // above are masked out by ~v, and only the first flagged byte is exact, which is all
        // that is used.
        const std::uint64_t hits = (((v - ones * 0x20) & ~v) | ((quote - ones) & ~quote) | ((slash - ones) & ~slash)) & highs;
        if (hits != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
            } else {
                return i + static_cast<std::size_t>(__builtin_clzll(hits)) / 8;
            }
        }
        i += 8;
    }
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return i;
}

// Index of the first byte of 0x80 or above in [i, size), or size; eight bytes at a time.
std::size_t next_non_ascii(std::string_view s, std::size_t i) {
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (i + 8 <= s.size()) {
        std::uint64_t v;
        std::memcpy(&v, s.data() + i, 8);
        if ((v & highs) != 0) break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

// The code point of the UTF-8 sequence at s[i] and its length, or a length of 0 when the
// bytes there are not a valid sequence (the reader's strict rules).
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const int length = detail::utf8_sequence_length(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size());
    if (length == 0) return {0, 0};
    char32_t cp = p[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    return {cp, static_cast<std::size_t>(length)};
}

// Calls `run(from, to)` for each stretch of `s` that stays as it is and `unit(u)` for each
// UTF-16 unit of the escapes between them, in order.
template <class Run, class Unit>
void walk_escaped_non_ascii(std::string_view s, Run&& run, Unit&& unit) {
    std::size_t i = next_non_ascii(s, 0);
    std::size_t kept = 0;
    while (i < s.size()) {
        auto [cp, length] = decode_utf8_at(s, i);
        if (length == 0) {
            ++i;  // not a sequence: stays as it is
        } else {
            run(kept, i);
            if (cp >= 0x10000) {
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
            kept = i + length;
            i = kept;
        }
        i = next_non_ascii(s, i);
    }
    run(kept, s.size());
}

}  // namespace

std::size_t escape_non_ascii_piece(std::string_view json, std::size_t at, std::size_t piece_bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t end = std::min(json.size(), at + std::max<std::size_t>(piece_bytes, 1));
    // Past the continuation bytes of the character the bound fell in, and no further: a text
    // written wholly beyond ASCII would otherwise be one piece. A sequence has at most three,
    // so one that follows three others continues none: a stray byte, left as it is wherever
    // the cut falls.
    for (int k = 0; k < 3 && end < json.size() && (static_cast<unsigned char>(json[end]) & 0xC0) == 0x80; ++k) ++end;
    const std::string_view piece = json.substr(at, end - at);
    out.clear();
    out.reserve(piece.size() + piece.size() / 32);
    walk_escaped_non_ascii(
        piece, [&](std::size_t from, std::size_t to) { out.append(piece.data() + from, to - from); },
        [&](char32_t unit) {
            const char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                                 kHex[unit & 0xF]};
            out.append(esc, 6);
        });
    return end;
}

std::size_t escaped_non_ascii_size(std::string_view json) {
    std::size_t size = 0;
    walk_escaped_non_ascii(json, [&](std::size_t from, std::size_t to) { size += to - from; }, [&](char32_t) { size += 6; });
    return size;
}

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the pending unescaped run
    for (std::size_t i = next_to_escape(s, 0); i < s.size(); i = next_to_escape(s, run)) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_float(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // The shortest digits that read back to d, then laid out by the program's own rule.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[32];
    int ndigits = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[ndigits++] = *p;
    }
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
    // d = 0.digits * 10^point
    const int point = exp10 + 1;
    if (ndigits == 1 && digits[0] == '0') {
        out += "0.0";
        return;
    }
    if (point > 16 || point <= -5) {
        out.push_back(digits[0]);
        if (ndigits > 1) {
            out.push_back('.');
            out.append(digits + 1, ndigits - 1);
        }
        out.push_back('e');
        char ebuf[8];
        auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp10);
        out.append(ebuf, er.ptr);
        return;
    }
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, ndigits);
        return;
    }
    if (ndigits <= point) {
        out.append(digits, ndigits);
        out.append(static_cast<std::size_t>(point - ndigits), '0');
        out += ".0";
        return;
    }
    out.append(digits, point);
    out.push_back('.');
    out.append(digits + point, ndigits - point);
}

namespace {

void append_int(std::string& out, std::int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

void append_uint(std::string& out, std::uint64_t u) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, r.ptr);
}

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void write_value(std::string& out, const Value& v, bool pretty, int level) {
    switch (v.type()) {
        case Value::Type::Null: out += "null"; return;
        case Value::Type::Bool: out += v.as_bool() ? "true" : "false"; return;
        case Value::Type::Int: append_int(out, v.as_int()); return;
        case Value::Type::UInt:
            if (!v.number_source().empty()) out += v.number_source();
            else append_uint(out, v.as_uint());
            return;
        case Value::Type::Float:
            if (!v.number_source().empty()) out += v.number_source();
            else append_float(out, v.as_float());
            return;
        case Value::Type::String: append_quoted(out, v.as_string()); return;
        case Value::Type::Array: {
            const auto& items = v.as_array();
            if (items.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out.push_back(',');
                if (pretty) {
                    out.push_back('\n');
                    append_indent(out, level + 1);
                }
                write_value(out, items[i], pretty, level + 1);
            }
            if (pretty) {
                out.push_back('\n');
                append_indent(out, level);
            }
            out.push_back(']');
            return;
        }
        case Value::Type::Object: {
            const auto& members = v.as_object();
            if (members.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0) out.push_back(',');
                if (pretty) {
                    out.push_back('\n');
                    append_indent(out, level + 1);
                }
                append_quoted(out, members[i].key);
                out += pretty ? ": " : ":";
                write_value(out, members[i].value, pretty, level + 1);
            }
            if (pretty) {
                out.push_back('\n');
                append_indent(out, level);
            }
            out.push_back('}');
            return;
        }
    }
}

}  // namespace

std::string write_compact(const Value& v) {
    std::string out;
    write_value(out, v, false, 0);
    return out;
}

std::string write_pretty(const Value& v) {
    std::string out;
    write_value(out, v, true, 0);
    return out;
}

Value json_string_value(std::string text) { return Value::string(std::move(text)); }

// The same rules as the XML reader's, which also skips ASCII eight bytes at a time.
bool is_valid_utf8(std::string_view text) { return xml::first_invalid_utf8(text) == text.size(); }

std::string repair_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        const int n = detail::utf8_sequence_length(p, end);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        // Replace the longest prefix of a well-formed sequence (at least one byte) by one
        // U+FFFD, the usual "maximal subpart" rule.
        const unsigned char c = *p;
        int expected = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) expected = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            expected = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            expected = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        int consumed = 1;
        if (expected > 0) {
            for (int i = 1; i < expected && p + i < end; ++i) {
                const unsigned char b = p[i];
                const bool ok = i == 1 ? (b >= lo && b <= hi) : ((b & 0xC0) == 0x80);
                if (!ok) break;
                consumed = i + 1;
            }
        }
        out += "\xEF\xBF\xBD";
        p += consumed;
    }
    return out;
}

}  // namespace delva::json
