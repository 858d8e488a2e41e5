/*
 * Turns one call's JSON arguments into typed C++ values, or into a failure text that names the
 * command and the key. The typed readers start at present, which builds on find, so a bytes
 * payload fails before a type is looked at, and an absent member counts the same as a null one.
 * The path readers add a NUL check to what the string readers return. The object holds only a
 * reference to the call, so the call must outlive it.
 */
#include "host/core/call_args.hpp"

#include <fmt/core.h>

#include <cmath>

namespace delva::host {
namespace {

std::string_view type_text(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null: return "null";
        case json::Value::Type::Bool: return "a boolean";
        case json::Value::Type::Int:
        case json::Value::Type::UInt:
        case json::Value::Type::Float: return "a number";
        case json::Value::Type::String: return "a string";
        case json::Value::Type::Array: return "a sequence";
        case json::Value::Type::Object: return "a map";
    }
    return "a value";
}

}  // namespace

Result<const json::Value*> CallArgs::find(std::string_view key) const {
    if (inv_.bytes_payload) {
        return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                inv_.command, key));
    }
    // Arguments that are not an object, such as an array, count as having no members: a required
    // key is then reported as missing, not as wrongly typed.
    return inv_.args.is_object() ? inv_.args.find(key) : nullptr;
}

Result<const json::Value*> CallArgs::present(std::string_view key) const {
    DELVA_TRY(const json::Value* v, find(key));
    return v != nullptr && !v->is_null() ? v : nullptr;
}

std::string CallArgs::missing(std::string_view key) const {
    return fmt::format("command {} missing required key {}", inv_.command, key);
}

std::string CallArgs::invalid(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.command, reason);
}

std::string CallArgs::wrong_type(std::string_view key, const json::Value& found, std::string_view expected) const {
    return invalid(key, fmt::format("invalid type: {}, expected {}", type_text(found), expected));
}

std::string CallArgs::expected(std::string_view key, std::string_view what) const {
    return invalid(key, fmt::format("expected {}", what));
}

Result<std::optional<std::string>> CallArgs::opt_string(std::string_view key) const {
    DELVA_TRY(const json::Value* v, present(key));
    if (v == nullptr) return std::optional<std::string>();
    if (!v->is_string()) return fail(wrong_type(key, *v, "a string"));
    return std::optional<std::string>(v->as_string());
}

Result<std::string> CallArgs::string(std::string_view key) const {
    DELVA_TRY(auto s, opt_string(key));
    if (!s) return fail(missing(key));
    return *s;
}

Result<bool> CallArgs::flag(std::string_view key) const {
    DELVA_TRY(const json::Value* v, present(key));
    if (v == nullptr) return false;
    if (!v->is_bool()) return fail(wrong_type(key, *v, "a boolean"));
    return v->as_bool();
}

Result<std::optional<std::int64_t>> CallArgs::opt_int(std::string_view key) const {
    DELVA_TRY(const json::Value* v, present(key));
    if (v == nullptr) return std::optional<std::int64_t>();
    if (v->type() == json::Value::Type::Int) return std::optional<std::int64_t>(v->as_int());
    if (v->type() == json::Value::Type::Float) {
        double d = v->as_float();
        // 9.0e15 lies just below 2^53 (about 9.007e15), up to which a double holds each integer
        // exactly, so the cast loses nothing: 3.0 gives 3, while 3.5 fails. The finite test comes
        // first because casting an infinity would be undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
            return std::optional<std::int64_t>(static_cast<std::int64_t>(d));
        }
    }
    return fail(wrong_type(key, *v, "an integer"));
}

Result<std::vector<std::string>> CallArgs::strings(std::string_view key) const {
    DELVA_TRY(const json::Value* v, present(key));
    std::vector<std::string> out;
    if (v == nullptr) return out;
    if (!v->is_array()) return fail(wrong_type(key, *v, "a sequence"));
    for (const auto& item : v->as_array()) {
        // One item that is not a string fails the whole list. The text names the list's key and
        // the item's type, not its position.
        if (!item.is_string()) return fail(wrong_type(key, item, "a string"));
        out.push_back(item.as_string());
    }
    return out;
}

Status CallArgs::check_path(std::string_view key, std::string_view text) const {
    if (text.find('\0') != std::string_view::npos) return fail(invalid(key, "a path cannot contain the character U+0000"));
    return {};
}

Result<std::optional<std::string>> CallArgs::opt_path(std::string_view key) const {
    DELVA_TRY(auto s, opt_string(key));
    // An absent path stays none and is no failure; the check runs only on a text that was sent.
    if (s) DELVA_TRY_VOID(check_path(key, *s));
    return s;
}

Result<std::string> CallArgs::path(std::string_view key) const {
    DELVA_TRY(std::string s, string(key));
    DELVA_TRY_VOID(check_path(key, s));
    return s;
}

}  // namespace delva::host
