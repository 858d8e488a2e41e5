// Writes the notices page "third-party-notices.html" at build time: the libraries the
// executable links (a list the build writes from what it found, one "name\tversion\tlicence\t
// copyright file" a line) and the packages of the front end that end up in its bundle (the
// given roots and their dependencies in ui/package-lock.json), each with its licence text
// where the system or node_modules has one. The page is Portuguese, or English with
// "?lang=en"; in the web backend it holds its window's event stream so that the host sees
// the window open and can close it.
//
//   third_party_notices OUT.html LIBRARIES.tsv PACKAGE_LOCK.json NODE_MODULES_DIR ROOT[,ROOT…]

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "models/json.hpp"

namespace fs = std::filesystem;
using delva::json::Value;

namespace {

// Gathers two lists into one vector of Component and renders it as a single HTML page.
// read_libraries has to run before read_npm, because main takes the vector's size between the two
// as a border and sorts only what lies after it. read_npm walks the dependency graph from the
// given roots, with resolve finding each package's entry and licence_text its text. A list that
// cannot be read ends the run before the page is touched, while a licence text that is not found
// only leaves that field empty.
struct Component {
    std::string ecosystem;  // "Debian", "npm"
    std::string name;
    std::string version;
    std::string licence;
    std::string text;  // the licence or copyright text; empty when none was found
};

// False means the file could not be opened, and out then keeps what it held. Callers that drop the
// result count on this to go on with an empty text.
bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A single quote passes unchanged, so an escaped value may stand in element text or in a
// double-quoted attribute, not in a single-quoted one. UTF-8 text goes through byte by byte
// unaltered.
std::string html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Empty pieces in the middle are kept, but a separator at the end adds none: "a,,b" gives three
// pieces, "a," gives one and an empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator)) out.push_back(piece);
    return out;
}

bool read_libraries(const fs::path& tsv, std::vector<Component>& out) {
    std::string text;
    if (!read_file(tsv, text)) return false;
    for (const std::string& line : split(text, '\n')) {
        if (line.empty()) continue;
        auto fields = split(line, '\t');
        // Because split drops an empty last piece, a line with a name, a version and an empty
        // licence at its end has two fields and is refused. One bad line fails the whole list.
        if (fields.size() < 3) {
            std::cerr << "third_party_notices: bad line in " << tsv << ": " << line << "\n";
            return false;
        }
        Component c{"Debian", fields[0], fields[1], fields[2], {}};
        if (fields.size() > 3 && !fields[3].empty()) (void)read_file(fields[3], c.text);
        out.push_back(std::move(c));
    }
    return true;
}

// A missing member and one that is not a string both give an empty text, so a package without a
// plain "license" string gets a blank cell instead of stopping the build.
std::string string_member(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    return v != nullptr && v->is_string() ? v->as_string() : std::string();
}

// The lock file's entry of a package as node resolves it from `from`: the nearest
// node_modules folder up the tree that has it.
const Value* resolve(const Value& packages, const std::string& from, const std::string& name, std::string& key) {
    std::string base = from;
    for (;;) {
        key = (base.empty() ? "" : base + "/") + "node_modules/" + name;
        if (const Value* v = packages.find(key)) return v;
        if (base.empty()) return nullptr;
        // Cuts the innermost package off the path. From "node_modules/a/node_modules/b", looking
        // for c, the keys tried are "node_modules/a/node_modules/b/node_modules/c",
        // "node_modules/a/node_modules/c" and "node_modules/c". The outermost "node_modules" has
        // no slash before it, so nothing is found there and base becomes empty, which makes the
        // next try the last.
        auto cut = base.rfind("/node_modules/");
        base = cut == std::string::npos ? std::string() : base.substr(0, cut);
    }
}

std::string licence_text(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string lower = entry.path().filename().string();
        // The parameter is unsigned char because tolower is undefined for negative values, which a
        // plain char can hold for bytes beyond ASCII.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && (lower.rfind("license", 0) == 0 || lower.rfind("licence", 0) == 0 ||
                                        lower.rfind("copying", 0) == 0)) {
            candidates.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. Only the first file
    // is used: with LICENSE and LICENSE-MIT it is LICENSE. The original names are compared, so
    // upper case comes before lower case.
    std::sort(candidates.begin(), candidates.end());
    std::string text;
    if (!candidates.empty()) (void)read_file(candidates.front(), text);
    return text;
}

// Walks the graph with pending as a stack, appending to out in the order of the visit. Nothing is
// removed from out on failure.
bool read_npm(const fs::path& lock, const fs::path& node_modules, const std::vector<std::string>& roots,
              std::vector<Component>& out) {
    std::string text;
    if (!read_file(lock, text)) {
        std::cerr << "third_party_notices: cannot read " << lock << "\n";
        return false;
    }
    auto doc = delva::json::parse(text);
    if (!doc || !doc->is_object() || doc->find("packages") == nullptr || !doc->find("packages")->is_object()) {
        std::cerr << "third_party_notices: " << lock << " is not a package lock file\n";
        return false;
    }
    // A reference into doc, as are the entries resolve returns, so doc has to live until the walk
    // ends.
    const Value& packages = *doc->find("packages");
    std::set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> pending;  // (from, name)
    for (const auto& root : roots) pending.emplace_back("", root);
    while (!pending.empty()) {
        // Copies the pair, since pop_back destroys the element it came from.
        auto [from, name] = pending.back();
        pending.pop_back();
        std::string key;
        const Value* entry = resolve(packages, from, name, key);
        // Not installed: an optional dependency for another platform.
        if (entry == nullptr || !entry->is_object()) continue;
        // The key is the place in the tree, not the name, so two copies of a package in different
        // folders are both listed. Marking it before its dependencies are queued is also what ends
        // a cycle.
        if (!seen.insert(key).second) continue;
        Component c{"npm", name, string_member(*entry, "version"), string_member(*entry, "license"), {}};
        // Keys begin with "node_modules/", so they are joined to the folder above: for
        // "ui/node_modules" and "node_modules/a" this reads "ui/node_modules/a".
        c.text = licence_text(node_modules.parent_path() / key);
        out.push_back(std::move(c));
        if (const Value* deps = entry->find("dependencies"); deps != nullptr && deps->is_object()) {
            // Only the name is taken, as the lock file has already settled the version. Passing
            // key as the starting point lets a copy nested in this package win over one further
            // up.
            for (const auto& member : deps->as_object()) pending.emplace_back(key, member.key);
        }
    }
    return true;
}

void write_page(std::ostream& out, const std::vector<Component>& components) {
    // Both languages are in the page, and the style hides the one that differs from the root's
    // lang attribute, so without the script it shows in Portuguese. The literal ends at the first
    // closing parenthesis followed directly by a double quote, so text added here must not contain
    // that pair.
    out << R"(<!doctype html>
<html lang="pt">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Licenças de terceiros</title>
<style>
body { font: 14px/1.45 system-ui, sans-serif; margin: 0; padding: 20px 24px; color: #1c1917; background: #fafaf9; }
h1 { font-size: 20px; margin: 0 0 6px; } h2 { font-size: 16px; margin: 28px 0 8px; } h3 { font-size: 14px; margin: 18px 0 6px; }
table { border-collapse: collapse; width: 100%; } th, td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #e7e5e4; }
pre { white-space: pre-wrap; font-size: 12px; background: #f5f5f4; padding: 8px; border-radius: 4px; }
:root[lang="pt"] [lang="en"], :root[lang="en"] [lang="pt"] { display: none; }
@media (prefers-color-scheme: dark) { body { color: #e7e5e4; background: #1c1917; } pre { background: #292524; } th, td { border-color: #44403c; } }
</style>
<script>
(function () {
  var params = new URLSearchParams(location.search);
  if (params.get("lang") === "en") { document.documentElement.lang = "en"; document.title = "Third-Party Licenses"; }
  // In the browser the host counts the window open while its event stream is; it ends the
  // stream when the window is to go.
  var token = params.get("token");
  if (token && typeof EventSource === "function") {
    var events = new EventSource("/events?token=" + encodeURIComponent(token));
    events.addEventListener("window-destroyed", function () { events.close(); window.close(); });
  }
})();
</script>
</head>
<body>
<h1><span lang="pt">Licenças de terceiros</span><span lang="en">Third-Party Licenses</span></h1>
<p><span lang="pt">O Kavon Delva usa os componentes de código aberto listados abaixo, cada um sob a sua licença.</span><span lang="en">Kavon Delva uses the open-source components listed below, each under its own licence.</span></p>
<table id="components">
<thead><tr><th><span lang="pt">Origem</span><span lang="en">Ecosystem</span></th><th><span lang="pt">Nome</span><span lang="en">Name</span></th><th><span lang="pt">Versão</span><span lang="en">Version</span></th><th><span lang="pt">Licença</span><span lang="en">Licence</span></th></tr></thead>
<tbody>
)";
    for (const Component& c : components) {
        out << "<tr data-ecosystem=\"" << html(c.ecosystem) << "\" data-name=\"" << html(c.name) << "\"><td>"
            << html(c.ecosystem) << "</td><td>" << html(c.name) << "</td><td>" << html(c.version) << "</td><td>"
            << html(c.licence) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n<h2><span lang=\"pt\">Textos das licenças</span><span lang=\"en\">Licence texts</span></h2>\n";
    for (const Component& c : components) {
        // A component without a text appears in the table alone, with no empty heading here.
        if (c.text.empty()) continue;
        out << "<h3>" << html(c.name) << " " << html(c.version) << "</h3>\n<pre>" << html(c.text) << "</pre>\n";
    }
    out << "</body>\n</html>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: third_party_notices OUT.html LIBRARIES.tsv PACKAGE_LOCK.json NODE_MODULES ROOTS\n";
        return 2;
    }
    std::vector<Component> components;
    if (!read_libraries(argv[2], components)) {
        std::cerr << "third_party_notices: cannot read " << argv[2] << "\n";
        return 1;
    }
    // With 12 libraries read, sorting starts at index 12: the libraries stay first, in the order
    // of their list, and the packages follow by name.
    std::size_t native = components.size();
    if (!read_npm(argv[3], argv[4], split(argv[5], ','), components)) return 1;
    std::sort(components.begin() + static_cast<std::ptrdiff_t>(native), components.end(),
              [](const Component& a, const Component& b) { return a.name < b.name; });

    std::ostringstream page;
    write_page(page, components);
    std::string text = page.str();
    std::string old;
    // An unchanged page is not rewritten, so its modification time stays and build steps that
    // depend on it need not run again. Both the read and the write are binary, which keeps this
    // comparison exact.
    if (read_file(argv[1], old) && old == text) return 0;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::cerr << "third_party_notices: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
