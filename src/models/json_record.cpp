/*
 * Builds JSON text through Writer, and makes the error messages and small conversions used when
 * JSON is read. Output gathers in one string, while counts_ holds an entry per open object or
 * array: its size is the nesting depth and its last entry is the number of items begun there.
 * Values pass through before_value, which places commas and indentation; key does this for members
 * and sets after_key_, so that the value after it adds neither. Calls must therefore nest: inside
 * an object each value needs a key first, and each begin needs its matching end.
 */
#include "models/json_record.hpp"

#include <cassert>
#include <charconv>
#include <string>

namespace delva::json {

// ---- Writer --------------------------------------------------------------------------------

void Writer::newline_indent(std::size_t level) {
    out_.push_back('\n');
    out_.append(level * 2, ' ');
}

// Runs once before each value. After a key the separator is already written, so only the flag is
// cleared; at the top level there is nothing to separate or indent.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (counts_.empty()) return;
    // The test sees the count from before this item. In [7,8], 7 finds 0 and gets no comma, 8
    // finds 1 and gets one.
    if (counts_.back()++ > 0) out_.push_back(',');
    if (pretty_) newline_indent(counts_.size());
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t i) {
    before_value();
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
    // out of room and its error code is not checked.
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void Writer::unsigned_integer(std::uint64_t u) {
    before_value();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

void Writer::floating(double d) {
    before_value();
    append_float(out_, d);
}

void Writer::string(std::string_view s) {
    before_value();
    append_quoted(out_, s);
}

void Writer::value(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: null(); return;
        case Value::Type::Bool: boolean(v.as_bool()); return;
        case Value::Type::Int: integer(v.as_int()); return;
        case Value::Type::UInt:
        case Value::Type::Float:
            // A number that kept its source text is copied out unchanged, not formatted again. No
            // scalar method runs on this path, so before_value has to be called here.
            if (!v.number_source().empty()) {
                before_value();
                out_ += v.number_source();
            } else if (v.type() == Value::Type::UInt) {
                unsigned_integer(v.as_uint());
            } else {
                floating(v.as_float());
            }
            return;
        case Value::Type::String: string(v.as_string()); return;
        case Value::Type::Array:
            begin_array();
            for (const auto& item : v.as_array()) value(item);
            end_array();
            return;
        case Value::Type::Object:
            begin_object();
            for (const auto& m : v.as_object()) {
                key(m.key);
                value(m.value);
            }
            end_object();
            return;
    }
}

void Writer::raw_json(std::string_view compact_json) {
    if (pretty_) {
        // Re-laid out so the indentation stays right; text that does not parse goes as is.
        auto parsed = parse(compact_json);
        if (parsed.ok() && (parsed->is_array() || parsed->is_object())) {
            // value() places the separator itself. Without the return, before_value would run a
            // second time and count the item twice.
            value(*parsed);
            return;
        }
    }
    // In compact layout the text arrives here unparsed, so its validity is up to the caller.
    before_value();
    out_ += compact_json;
}

void Writer::begin_object() {
    // The cut may fall right after a key's colon, so a part need not be valid JSON alone; the
    // parts joined in order are. counts_ and after_key_ are untouched, so writing carries on. Text
    // written after the last cut stays in out_ for the caller to take.
    if (drain_ && out_.size() >= drain_bytes_) drain_(take_written());
    before_value();
    out_.push_back('{');
    // Pushed only after before_value, so that this object is counted as an item of its parent and
    // not of itself.
    counts_.push_back(0);
}

void Writer::key(std::string_view k) {
    // An object must be open and the previous key must have received its value. The assert
    // vanishes when NDEBUG is defined.
    assert(!counts_.empty() && !after_key_);
    if (counts_.back()++ > 0) out_.push_back(',');
    if (pretty_) newline_indent(counts_.size());
    append_quoted(out_, k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    // Read before the pop, which discards the count. The closing brace is then indented at the
    // parent's depth, and an empty object stays {} on one line.
    const bool had_members = counts_.back() > 0;
    counts_.pop_back();
    if (pretty_ && had_members) newline_indent(counts_.size());
    out_.push_back('}');
}

void Writer::begin_array() {
    if (drain_ && out_.size() >= drain_bytes_) drain_(take_written());
    before_value();
    out_.push_back('[');
    counts_.push_back(0);
}

void Writer::end_array() {
    const bool had_items = counts_.back() > 0;
    counts_.pop_back();
    if (pretty_ && had_items) newline_indent(counts_.size());
    out_.push_back(']');
}

// ---- failure texts -------------------------------------------------------------------------

std::string unexpected_text(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return "null";
        case Value::Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Type::Int: return "integer `" + std::to_string(v.as_int()) + "`";
        case Value::Type::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
        case Value::Type::Float: {
            std::string out = "floating point `";
            append_float(out, v.as_float());
            out += "`";
            return out;
        }
        case Value::Type::String: {
            std::string out = "string ";
            append_quoted(out, v.as_string());
            return out;
        }
        case Value::Type::Array: return "sequence";
        case Value::Type::Object: return "map";
    }
    return "value";
}

// For the integer 5 and "a string" this gives: invalid type: integer `5`, expected a string.
Error invalid_type(const Value& found, std::string_view expecting) {
    return Error{"invalid type: " + unexpected_text(found) + ", expected " + std::string(expecting), {}};
}

Error invalid_integer_value(const Value& found, std::string_view expecting) {
    return Error{"invalid value: " + unexpected_text(found) + ", expected " + std::string(expecting), {}};
}

Error invalid_length(std::size_t n, std::string_view expecting) {
    return Error{"invalid length " + std::to_string(n) + ", expected " + std::string(expecting), {}};
}

Error unknown_variant(std::string_view name, const std::string_view* variants, std::size_t count) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected ";
    auto quoted = [](std::string_view s) { return "`" + std::string(s) + "`"; };
    // Replaces the text begun above, since "expected" would have nothing to follow it.
    if (count == 0) {
        text = "unknown variant `" + std::string(name) + "`, there are no variants";
    } else if (count == 1) {
        text += quoted(variants[0]);
    } else if (count == 2) {
        text += quoted(variants[0]) + " or " + quoted(variants[1]);
    } else {
        // Three names a, b, c give: one of `a`, `b`, `c`.
        text += "one of ";
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text += ", ";
            text += quoted(variants[i]);
        }
    }
    return Error{std::move(text), {}};
}

Error missing_field(std::string_view name) { return Error{"missing field `" + std::string(name) + "`", {}}; }
Error duplicate_field(std::string_view name) { return Error{"duplicate field `" + std::string(name) + "`", {}}; }

// Accepts a bare string as a variant without payload (null pointer), or an object with exactly one
// member as name and payload. The payload pointer refers into v, so v must outlive the result.
Result<VariantForm, Error> read_variant(const Value& v, std::string_view expecting) {
    if (v.is_string()) return VariantForm{v.as_string(), nullptr};
    if (v.is_object() && v.as_object().size() == 1) {
        const auto& m = v.as_object()[0];
        return VariantForm{m.key, &m.value};
    }
    return fail(invalid_type(v, expecting));
}

// ---- member writers ------------------------------------------------------------------------

void write_string_field_pretty(Writer& w, std::string_view name, std::string_view value) {
    w.key(name);
    w.string(value);
}

void write_u32_field_pretty(Writer& w, std::string_view name, std::uint32_t value) {
    w.key(name);
    w.unsigned_integer(value);
}

// The value widens to 64 bits, so 65 is written as the number 65 and not as a character.
void write_u8_field_pretty(Writer& w, std::string_view name, std::uint8_t value) {
    w.key(name);
    w.unsigned_integer(value);
}

void write_bool_field_pretty(Writer& w, std::string_view name, bool value) {
    w.key(name);
    w.boolean(value);
}

// The name is written even when there is no value; null then stands for it.
void write_optional_string_field_pretty(Writer& w, std::string_view name, const std::optional<std::string>& value) {
    w.key(name);
    if (value) w.string(*value);
    else w.null();
}

void write_optional_u32_field_pretty(Writer& w, std::string_view name, const std::optional<std::uint32_t>& value) {
    w.key(name);
    if (value) w.unsigned_integer(*value);
    else w.null();
}

void end_object_pretty(Writer& w) { w.end_object(); }

// Same output as the function it calls: the layout depends on how w was constructed.
void write_bool_field(Writer& w, std::string_view name, bool value) { write_bool_field_pretty(w, name, value); }

void write_optional_string_field(Writer& w, std::string_view name, const std::optional<std::string>& value) {
    write_optional_string_field_pretty(w, name, value);
}

std::string serialize_string_list_pretty(const std::vector<std::string>& texts) { return to_pretty(texts); }

std::vector<std::string_view> collect_str_after(const std::vector<std::string>& texts, std::size_t n) {
    std::vector<std::string_view> out;
    // Also keeps the unsigned subtraction below from wrapping. With 5 texts and n = 2, room is
    // made for 3 views.
    if (texts.size() <= n) return out;
    out.reserve(texts.size() - n);
    for (std::size_t i = n; i < texts.size(); ++i) out.emplace_back(texts[i]);
    return out;
}

std::vector<std::string_view> collect_str_views(const std::vector<std::string>& texts) {
    return collect_str_after(texts, 0);
}

Result<std::vector<std::uint32_t>, Error> deserialize_u32_list(const Value& v) {
    return from_value<std::vector<std::uint32_t>>(v);
}

}  // namespace delva::json
