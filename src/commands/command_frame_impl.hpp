/*
 * Turns the named arguments of one command call into typed values and returns each failure as text
 * the command can pass on. The path readers build on arg and opt_arg, so the text is converted
 * before check_path judges it. state stands apart: it fetches a shared object from the host and
 * throws, rather than returning an error, when there is none.
 */
#pragma once

// Template definitions of command_frame.hpp; include that header, not this one.

#include "host/core/call_args.hpp"

namespace delva::commands {

template <class T>
Result<T, std::string> CommandCall::arg(std::string_view key) const {
    host::CallArgs args(inv_);
    DELVA_TRY(const json::Value* v, args.find(key));
    // Only an absent key counts as missing; a null goes on to from_value, so T decides whether
    // null is accepted.
    if (v == nullptr) return fail(args.missing(key));
    auto read = json::from_value<T>(*v);
    if (!read) return fail(args.invalid(key, read.error().to_string()));
    return std::move(read).value();
}

template <class T>
Result<std::optional<T>, std::string> CommandCall::opt_arg(std::string_view key) const {
    host::CallArgs args(inv_);
    DELVA_TRY(const json::Value* v, args.find(key));
    // Absent and null both give an empty optional, while a present value of the wrong type still
    // fails.
    if (v == nullptr || v->is_null()) return std::optional<T>();
    auto read = json::from_value<T>(*v);
    if (!read) return fail(args.invalid(key, read.error().to_string()));
    return std::optional<T>(std::move(read).value());
}

inline Result<std::string, std::string> CommandCall::path(std::string_view key) const {
    DELVA_TRY(std::string text, arg<std::string>(key));
    DELVA_TRY_VOID(host::CallArgs(inv_).check_path(key, text));
    return text;
}

inline Result<std::optional<std::string>, std::string> CommandCall::opt_path(std::string_view key) const {
    DELVA_TRY(std::optional<std::string> text, opt_arg<std::string>(key));
    if (text) DELVA_TRY_VOID(host::CallArgs(inv_).check_path(key, *text));
    return text;
}

inline Result<std::vector<std::string>, std::string> CommandCall::paths(std::string_view key) const {
    DELVA_TRY(std::vector<std::string> texts, arg<std::vector<std::string>>(key));
    // An empty list passes, and the first refused path fails the whole call.
    for (const std::string& text : texts) DELVA_TRY_VOID(host::CallArgs(inv_).check_path(key, text));
    return texts;
}

}  // namespace delva::commands

namespace delva::commands {

template <class T>
T& CommandCall::state(std::string_view parameter) {
    // This share ends on return, so the reference is valid only while another owner keeps the
    // object alive.
    std::shared_ptr<T> p = host_.state<T>();
    if (!p) throw StateNotManaged(name(), parameter);
    return *p;
}

}  // namespace delva::commands
