#pragma once

// Reads the members of a call's argument object. Every reader of a page's arguments (the
// host's own calls, its plug-ins and the application's commands) goes through it, so that a
// missing or wrongly typed argument fails with the same text wherever it is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.hpp"

namespace delva::host {

class CallArgs {
public:
    explicit CallArgs(const Invocation& inv) : inv_(inv) {}

    const std::string& command() const { return inv_.command; }
    // The window whose page made the call.
    const std::string& window() const { return inv_.window; }

    // The member as sent (null included), or null when absent. Fails when the call carried
    // raw bytes instead of an argument object.
    Result<const json::Value*> find(std::string_view key) const;
    // The member, or null when absent or null.
    Result<const json::Value*> present(std::string_view key) const;

    // "command {} missing required key {}"
    std::string missing(std::string_view key) const;
    // "invalid args `{}` for command `{}`: {}"
    std::string invalid(std::string_view key, std::string_view reason) const;
    // The reason "invalid type: a string, expected a boolean".
    std::string wrong_type(std::string_view key, const json::Value& found, std::string_view expected) const;
    // The reason "expected {}", for a value of the right type that is still not one the call takes.
    std::string expected(std::string_view key, std::string_view what) const;

    // Readers of plain members; absent or null is none.
    Result<std::optional<std::string>> opt_string(std::string_view key) const;
    Result<std::string> string(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;  // none: false
    // An integer, also when written as a float without a fraction (JavaScript has one number type).
    Result<std::optional<std::int64_t>> opt_int(std::string_view key) const;
    Result<std::vector<std::string>> strings(std::string_view key) const;  // none: empty

    // A file path: a string without U+0000. The system reads a path up to its first NUL, so a
    // path holding one would reach another file than the one the program records.
    Result<std::optional<std::string>> opt_path(std::string_view key) const;
    Result<std::string> path(std::string_view key) const;
    // The refusal of a path text that holds U+0000; success for any other.
    Status check_path(std::string_view key, std::string_view text) const;

private:
    const Invocation& inv_;
};

}  // namespace delva::host
