/*
 * Converts file drops between the forms they travel in: a JSON request into a FileDrop, a FileDrop
 * into the JSON event payload, and local paths to and from "file:" URIs. A URI list is split into
 * lines, each line is taken apart as a URI, and its path is percent-decoded last, so that escaped
 * "#", "?" and "/" never act as separators. Paths stay raw bytes throughout; UTF-8 is repaired
 * only when the payload is written.
 */
#include "host/core/file_drop.hpp"

#include <cmath>

namespace delva::host {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lower-cases only the text, so the prefix has to be passed in lower case. Just A to Z are folded,
// whatever the locale.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Percent escapes decoded to bytes; a "%" not followed by two hex digits stays as written,
// as file managers that do not escape it send it. An escaped NUL cannot be part of a path.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" at index 0 the test is 2 < 3, while a
        // trailing "%4" fails it and is copied as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the byte "A". Values from 128 up become single
                // bytes of a UTF-8 sequence, and the next escapes supply the rest.
                char byte = static_cast<char>(hi * 16 + lo);
                if (byte == '\0') return std::nullopt;
                out.push_back(byte);
                // Skips the two digits; the loop's own step then passes the "%". Decoded bytes are
                // not read again, so "%2541" gives "%41" and not "A".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Gives none for an absent member, a wrong type and a value that is not finite, so the caller has
// a single failure to report.
std::optional<double> coordinate(const json::Value& request, std::string_view key) {
    const json::Value* v = request.find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    double d = v->as_float();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

json::Value number(double d) {
    double whole = std::nearbyint(d);
    // Whole values are written as JSON integers, 12.0 as 12, while 12.5 stays a float. The size
    // limit keeps the cast within what a double holds exactly and far inside the 64-bit range.
    if (whole == d && std::fabs(d) < 9.0e15) return json::Value::integer(static_cast<std::int64_t>(whole));
    return json::Value::floating(d);
}

}  // namespace

std::string_view drop_phase_name(DropPhase phase) {
    switch (phase) {
        case DropPhase::Over: return "over";
        case DropPhase::Leave: return "leave";
        case DropPhase::Drop: return "drop";
    }
    return "drop";
}

std::string file_drop_payload(const FileDrop& drop) {
    json::Value::ObjectStorage members;
    members.push_back({"phase", json::Value::string(std::string(drop_phase_name(drop.phase))), {}});
    if (drop.phase == DropPhase::Drop) {
        json::Value::ArrayStorage paths;
        // Names on disk may be any bytes, but JSON text has to be valid Unicode, so a repaired
        // path can differ from the file's real name.
        for (const std::string& p : drop.paths) paths.push_back(json::Value::string(json::repair_utf8(p)));
        members.push_back({"paths", json::Value::array(std::move(paths)), {}});
    }
    members.push_back({"position", json::Value::object({{"x", number(drop.x), {}}, {"y", number(drop.y), {}}}), {}});
    return json::write_compact(json::Value::object(std::move(members)));
}

Result<FileDrop> file_drop_from_request(const json::Value& request) {
    if (!request.is_object()) return fail(std::string("expected an object {\"x\", \"y\", \"paths\", \"phase\"}"));
    FileDrop drop;
    if (const json::Value* phase = request.find("phase"); phase != nullptr && !phase->is_null()) {
        if (!phase->is_string()) return fail(std::string("\"phase\" must be \"over\", \"leave\" or \"drop\""));
        const std::string& name = phase->as_string();
        if (name == "over") {
            drop.phase = DropPhase::Over;
        } else if (name == "leave") {
            drop.phase = DropPhase::Leave;
        } else if (name == "drop") {
            drop.phase = DropPhase::Drop;
        } else {
            return fail(std::string("\"phase\" must be \"over\", \"leave\" or \"drop\""));
        }
    }
    // The position is required in each phase, "leave" included.
    auto x = coordinate(request, "x");
    auto y = coordinate(request, "y");
    if (!x || !y) return fail(std::string("\"x\" and \"y\" must be numbers"));
    drop.x = *x;
    drop.y = *y;
    const json::Value* paths = request.find("paths");
    if (paths != nullptr && !paths->is_null()) {
        if (!paths->is_array()) return fail(std::string("\"paths\" must be an array of texts"));
        for (const json::Value& p : paths->as_array()) {
            if (!p.is_string()) return fail(std::string("\"paths\" must be an array of texts"));
            drop.paths.push_back(p.as_string());
        }
    } else if (drop.phase == DropPhase::Drop) {
        // An empty list is a drop of no local file (a link dragged from a browser), as the
        // desktop window sends it; a drop without the member is a request written wrong.
        return fail(std::string("a drop needs \"paths\""));
    }
    // Paths sent with "over" or "leave" are still checked for their type above, then dropped here,
    // which keeps the rule that only a drop carries paths.
    if (drop.phase != DropPhase::Drop) drop.paths.clear();
    return drop;
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
    if (!starts_with_ascii_nocase(uri, "file:")) return std::nullopt;
    std::string_view rest = uri.substr(5);
    // A fragment or query is no part of a file's name; "#" and "?" in names arrive escaped.
    if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view authority = rest.substr(0, slash);
        if (!authority.empty() && !starts_with_ascii_nocase(authority, "localhost")) return std::nullopt;
        // "localhost" has 9 characters, so the prefix test together with this length makes an
        // exact match without regard to case: "localhostx" passes the first test and is refused
        // here.
        if (!authority.empty() && authority.size() != 9) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    return percent_decode(rest);
}

std::string file_uri_from_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : path) {
        // A plain char may be signed; without this cast a byte such as 0xC3 could be negative and
        // the shift below would index outside the digit table.
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                     byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            // High half first, then low half: a space, 0x20, becomes "%20", and the UTF-8 bytes C3
            // A7 become "%C3%A7".
            uri.push_back(kHex[byte >> 4]);
            uri.push_back(kHex[byte & 0xF]);
        }
    }
    return uri;
}

std::vector<std::string> paths_from_uri_list(std::string_view list) {
    std::vector<std::string> out;
    while (!list.empty()) {
        std::size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // The list is shortened before the line is examined, so skipping a line below cannot
        // repeat it. A last line without a line feed is still read and ends the loop.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = path_from_file_uri(line)) out.push_back(std::move(*path));
    }
    return out;
}

}  // namespace delva::host
