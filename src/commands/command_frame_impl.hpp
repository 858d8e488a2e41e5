#pragma once

// Template definitions of command_frame.hpp; include that header, not this one.

#include <fmt/core.h>

namespace delva::commands {

namespace detail {

inline std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}
inline std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}
inline std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace detail

template <class T>
Result<T, std::string> CommandCall::arg(std::string_view key) const {
    if (inv_.bytes_payload) return fail(detail::bytes_payload_text(name(), key));
    const json::Value* v = inv_.args.is_object() ? inv_.args.find(key) : nullptr;
    if (v == nullptr) return fail(detail::missing_key_text(name(), key));
    auto read = json::from_value<T>(*v);
    if (!read) return fail(detail::invalid_args_text(name(), key, read.error().to_string()));
    return std::move(read).value();
}

template <class T>
Result<std::optional<T>, std::string> CommandCall::opt_arg(std::string_view key) const {
    if (inv_.bytes_payload) return fail(detail::bytes_payload_text(name(), key));
    const json::Value* v = inv_.args.is_object() ? inv_.args.find(key) : nullptr;
    if (v == nullptr || v->is_null()) return std::optional<T>();
    auto read = json::from_value<T>(*v);
    if (!read) return fail(detail::invalid_args_text(name(), key, read.error().to_string()));
    return std::optional<T>(std::move(read).value());
}

}  // namespace delva::commands

namespace delva::commands {

template <class T>
T& CommandCall::state(std::string_view parameter) {
    std::shared_ptr<T> p = host_.state<T>();
    if (!p) throw StateNotManaged(name(), parameter);
    return *p;
}

}  // namespace delva::commands
