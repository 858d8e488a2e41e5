#pragma once

// The record layer: one member table per record drives reading (object form and array form)
// and writing (compact and indented). Every record of the program is declared this way; no
// record has a hand-written reader.
//
// Declaring a record (the table is in declaration order, which is the writing order and the
// array-form order):
//
//   struct TypeMapping { std::string id; std::string property_type; std::string attribute_type; };
//
//   template <> struct delva::json::RecordInfo<TypeMapping> {
//       static constexpr std::string_view name = "TypeMapping";   // "struct TypeMapping"
//       static constexpr auto members = std::make_tuple(
//           field("id", &TypeMapping::id),                            // required
//           field("tipoPropriedade", &TypeMapping::property_type),
//           field("tipoAtributo", &TypeMapping::attribute_type));
//   };
//
// Presence rules (each returns a descriptor; `.alias("old_name")` adds an alias to any):
//   field(name, ptr)                 required
//   defaulted(name, ptr)             may be left out; then T{} (empty text, empty list, false, 0)
//   defaulted(name, ptr, fn)         may be left out; then fn() (a fresh uuid, an enum value…)
//   optional(name, ptr)              std::optional<T>: missing or null reads as none; none is
//                                    written as null; must stand in the array form (null)
//   optional_omitted(name, ptr)      as optional, but none is left out when writing
//   defaulted(name, &optional)       a std::optional that may also end the array form early
//   omit_empty(name, ptr)            text defaulted to "", left out when writing when empty
//
// Member types: std::string, bool, std::uint8_t, std::uint32_t, std::uint64_t, std::int64_t,
// double, std::vector<T>, std::optional<T>, std::map<std::string, T> (an object, as of
// texts), json::Value (any JSON value, written as it is), nested records, enums declared
// with EnumInfo, and any type with a Codec specialisation (PropertyValue, AttributeKind).
//
// Enums without payload:
//   template <> struct delva::json::EnumInfo<ReplacementSource> {
//       static constexpr std::string_view name = "ReplacementSource";
//       static constexpr auto variants = std::array{
//           std::pair{ReplacementSource::Favorite, std::string_view("favorite")},
//           std::pair{ReplacementSource::Manual, std::string_view("manual")}};
//   };
//
// Custom value types specialise Codec<T>:
//   template <> struct delva::json::Codec<PropertyValue> {
//       static Result<PropertyValue, Error> read(const Value& v);   // no position in errors
//       static void write(Writer& w, const PropertyValue& v);
//       static std::string expecting();                              // for "expected {}"
//   };
//
// Use:
//   Result<T, Error> from_value<T>(const Value&)      errors without position (command arguments)
//   Result<T, Error> from_text<T>(std::string_view)   whole text; errors "… at line L column C"
//   std::string to_compact<T>(const T&)               command answers, saved defaults
//   std::string to_pretty<T>(const T&)                project entries, recent list, replacements
//   void write<T>(Writer&, const T&)                  inside hand-written writers

#include <array>
#include <cstdint>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "models/json.hpp"
#include "models/json_budget.hpp"

namespace delva::json {

// Streaming writer for both layouts. Member and element separators and indentation are
// handled here, so record writers only say what comes next.
class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void null();
    void boolean(bool b);
    void integer(std::int64_t i);
    void unsigned_integer(std::uint64_t u);
    void floating(double d);
    void string(std::string_view s);
    void value(const Value& v);   // a whole parsed value, in this writer's layout
    void raw_json(std::string_view compact_json);  // an already written compact value

    void begin_object();
    void key(std::string_view k);  // before each member's value
    void end_object();
    void begin_array();
    void end_array();

    const std::string& text() const { return out_; }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    std::string take() { return std::move(out_); }
    // The text written so far, taken out; the writer goes on where it was, so that a long
    // document can leave in parts while it is written.
    std::string take_written() {
        std::string part;
        part.swap(out_);
        return part;
    }
    // From now on, whenever the text holds at least `bytes` at the start of an object or an
    // array, it is taken out and handed to `drain` (a long document never grows whole).
    void drain_into(std::size_t bytes, std::function<void(std::string)> drain) {
        drain_bytes_ = bytes;
        drain_ = std::move(drain);
    }
    bool pretty() const { return pretty_; }

private:
    void before_value();
    void newline_indent(std::size_t level);

    std::string out_;
    bool pretty_;
    // nesting bookkeeping is the implementation's
    std::vector<std::uint32_t> counts_;
    bool after_key_ = false;
    std::size_t drain_bytes_ = 0;
    std::function<void(std::string)> drain_;
};

template <class T>
struct RecordInfo;  // specialise per record (see top of file)

template <class E>
struct EnumInfo;  // specialise per plain enum

template <class T, class Enable = void>
struct Codec;  // built-in for the member types listed above; specialise for custom types

template <class T>
Result<T, Error> from_value(const Value& v);
// With a budget, the tree and the lists read from it are charged to it, and the read stops
// with kBudgetSpent once it is spent (json_budget.hpp).
template <class T>
Result<T, Error> from_text(std::string_view text, MemoryBudget* budget = nullptr);
template <class T>
std::string to_compact(const T& v);
// The same, written into room for `room` bytes made at once: a long text whose size is known
// about beforehand does not grow by doubling, holding its earlier copies on the way.
template <class T>
std::string to_compact(const T& v, std::size_t room);
template <class T>
std::string to_pretty(const T& v);
template <class T>
void write(Writer& w, const T& v);

// Member writers shared by hand-written record writers. Each writes one member (its name,
// then its value) in the writer's layout; the writer puts the separators and indentation.
void write_string_field_pretty(Writer& w, std::string_view name, std::string_view value);
void write_u32_field_pretty(Writer& w, std::string_view name, std::uint32_t value);
void write_u8_field_pretty(Writer& w, std::string_view name, std::uint8_t value);
void write_bool_field_pretty(Writer& w, std::string_view name, bool value);
void write_optional_string_field_pretty(Writer& w, std::string_view name, const std::optional<std::string>& value);
void write_optional_u32_field_pretty(Writer& w, std::string_view name, const std::optional<std::uint32_t>& value);
void end_object_pretty(Writer& w);
void write_bool_field(Writer& w, std::string_view name, bool value);
void write_optional_string_field(Writer& w, std::string_view name, const std::optional<std::string>& value);

// An indented array of texts (the recent-projects list, the manifest's applied favourites).
std::string serialize_string_list_pretty(const std::vector<std::string>& texts);

// Views (borrowed from `texts`) of the texts after the first n, in order; empty when the
// list has n or fewer texts.
std::vector<std::string_view> collect_str_after(const std::vector<std::string>& texts, std::size_t n);
// Views of all texts, in order.
std::vector<std::string_view> collect_str_views(const std::vector<std::string>& texts);

// A JSON array of unsigned 32-bit numbers.
Result<std::vector<std::uint32_t>, Error> deserialize_u32_list(const Value& v);

}  // namespace delva::json

// The template definitions live in the implementation header below.
#include "models/json_record_impl.hpp"
