#pragma once

// The JSON value model, reader and writer shared by the whole program (records, command
// arguments, project entries, user files). There is exactly one JSON parser: this one.
//
// Objects keep their members in source order, each with the position where it started, so
// record readers can name a repeated member and report "at line L column C".
//
// Numbers: an integer literal that fits a signed 64-bit integer is Int; one in
// (INT64_MAX, UINT64_MAX] is UInt; any other integer literal and every number with a
// fraction or an exponent is Float, and "-0" is a Float negative zero. A number too small
// for a double reads as a zero of its sign; one too large ("1e400") is refused with
// "number out of range", so no infinity enters through a text. Integers that do not fit a
// signed 64-bit integer keep their source text, which the writers give back unchanged.
// Numbers are read and written with std::from_chars/std::to_chars only, never through the
// C locale. The free-document form of the same texts is in json_free.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace delva::json {

struct ValueSourceAccess;
class MemoryBudget;

// 1-based line and column (columns count characters, not bytes). line == 0: no position
// (the value did not come from a text, e.g. it was built in memory).
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// A reading failure. `message` is the bare text ("missing field `id`"); `position` is set
// when the failure was found in a text. `to_string()` gives "{message} at line L column C"
// for text input and the bare message otherwise; that is the text users see.
struct Error {
    std::string message;
    Position position{};
    std::string to_string() const;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

    using ArrayStorage = std::vector<Value>;
    struct ObjectMember;
    using ObjectStorage = std::vector<ObjectMember>;

    Value() = default;  // null
    static Value null() { return Value(); }
    static Value boolean(bool b);
    static Value integer(std::int64_t i);
    static Value unsigned_integer(std::uint64_t u);  // stored as Int when it fits
    static Value floating(double d);
    static Value string(std::string s);
    static Value array();
    static Value array(ArrayStorage items);
    static Value object();  // no default argument: ObjectMember is still incomplete here
    static Value object(ObjectStorage members);

    Type type() const { return type_; }
    bool is_null() const { return type_ == Type::Null; }
    bool is_bool() const { return type_ == Type::Bool; }
    bool is_number() const { return type_ == Type::Int || type_ == Type::UInt || type_ == Type::Float; }
    bool is_string() const { return type_ == Type::String; }
    bool is_array() const { return type_ == Type::Array; }
    bool is_object() const { return type_ == Type::Object; }

    // Accessors assume the matching type (checked with assert).
    bool as_bool() const;
    std::int64_t as_int() const;      // Type::Int
    std::uint64_t as_uint() const;    // Type::UInt (values above INT64_MAX)
    double as_float() const;          // Type::Float; for Int/UInt the converted value
    const std::string& as_string() const;
    std::string& as_string();
    const ArrayStorage& as_array() const;
    ArrayStorage& as_array();
    const ObjectStorage& as_object() const;
    ObjectStorage& as_object();

    // The source text of a number that did not fit a signed 64-bit integer (a UInt, or an
    // integer literal beyond 2^64 - 1 read as a Float), so that the writer can give back
    // exactly what was read when nobody changed it. Empty otherwise.
    std::string_view number_source() const;

    // First member with that key, or null. Objects: linear in the member count.
    const Value* find(std::string_view key) const;

    // Where this value started in the text it was read from (line 0 when built in memory).
    Position position() const { return pos_; }
    void set_position(Position p) { pos_ = p; }

    bool operator==(const Value& other) const;  // structural; object member order matters

    // Storage below is the implementation's to change; the public API above is fixed.
    ~Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;

private:
    friend struct ValueSourceAccess;
    void destroy() noexcept;
    void copy_from(const Value& other);
    void move_from(Value& other) noexcept;

    // 32 bytes: the payload shares one word with the container pointers, and `str_` holds
    // either a string's text or a number's source text.
    Type type_ = Type::Null;
    Position pos_{};
    union {
        std::uint64_t u_ = 0;
        bool b_;
        std::int64_t i_;
        double f_;
        ArrayStorage* arr_;
        ObjectStorage* obj_;
    };
    std::string* str_ = nullptr;
};

struct Value::ObjectMember {
    std::string key;
    Value value;
    Position key_position{};
};

// Reading ------------------------------------------------------------------------------------

// Reads one whole JSON text: a value, then nothing but JSON white space. Members in source
// order; repeated keys are kept (the record layer refuses them). Depth limit 128
// ("recursion limit exceeded"). No byte-order mark is skipped. With a budget, what the tree
// allocates is charged to it as it is built, and the read stops with kBudgetSpent (at the
// position of the value it had reached) once the budget is spent.
Result<Value, Error> parse(std::string_view text, MemoryBudget* budget = nullptr);

// Writing ------------------------------------------------------------------------------------

std::string write_compact(const Value& v);
std::string write_pretty(const Value& v);  // two spaces per level, no trailing line break

// Appends `s` as a JSON string literal (quotes included) by the program's escape rule.
void append_quoted(std::string& out, std::string_view s);
// Appends the program's text form of a float: shortest round trip, "2.0" for integral values,
// exponent form at or above 1e16 and below 1e-5 ("1e16", "1.5e-7"), "null" when not finite.
void append_float(std::string& out, double d);

// The same JSON text with every character beyond ASCII written as a \uXXXX escape (a pair of
// them beyond the BMP), so that it reads as the same value. A browser decodes and parses a
// pure ASCII text several times faster than one with UTF-8 sequences in it, which counts for
// the long answers of the command bridge. `json` must be JSON as the writers give it (bytes
// beyond ASCII only inside strings); a byte that does not begin a valid UTF-8 sequence is
// left as it is. The text is escaped a piece at a time, so that a writer can send each piece
// before it makes the next and never holds the escaped text whole:
//
//   for (std::size_t at = 0; at < json.size();) {
//       at = escape_non_ascii_piece(json, at, piece_bytes, piece);
//       send(piece);
//   }
//
// Each piece escapes `piece_bytes` of `json` from `at` into `out`, replacing what it held; the
// result is where the next begins. A bound that falls inside a character moves past the rest
// of it (past continuation bytes, three at most, so that a run of stray ones, left as they
// are, moves it no further): no character is split, and a piece is never more than
// `piece_bytes` + 3 bytes of `json`, whatever its script. The pieces joined are the whole
// escaped text, of escaped_non_ascii_size() bytes.
std::size_t escape_non_ascii_piece(std::string_view json, std::size_t at, std::size_t piece_bytes, std::string& out);
// The size of the whole escaped text, without making it.
std::size_t escaped_non_ascii_size(std::string_view json);

// Takes a failure text and gives the JSON string value that rejects a front-end call.
Value json_string_value(std::string text);

// Replaces invalid UTF-8 sequences by U+FFFD (for system texts such as paths and OS errors).
std::string repair_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace delva::json
