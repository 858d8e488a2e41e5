// The rewrite walk on arbitrary raw text and arbitrary paths: it must never crash, its
// replacements must lie inside the text, sorted and apart, nothing outside them may change,
// and a value written where the text had one must read back.
//
// Input: writes ("path=value" lines) up to the first NUL byte, then the raw text. Without a
// NUL the whole input is the raw text and every path it lists gets a value of its own.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/attribute_fields.hpp"
#include "engine/xml_rewrite.hpp"
#include "parsers/xml_reader.hpp"
#include "util/xml_text.hpp"
#include "fuzz/check.hpp"

using delva::fuzz::check;

namespace {


delva::FieldWrites parse_writes(std::string_view spec) {
    delva::FieldWrites writes;
    while (!spec.empty()) {
        const std::size_t nl = spec.find('\n');
        std::string_view line = spec.substr(0, nl);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) writes[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        if (nl == std::string_view::npos) break;
        spec.remove_prefix(nl + 1);
    }
    return writes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace delva;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view raw = nul == std::string_view::npos ? input : input.substr(nul + 1);
    const FieldMap before = flatten_xml_fields(raw);
    FieldWrites writes;
    if (nul == std::string_view::npos) {
        std::size_t n = 0;
        for (const auto& [path, value] : before) writes[path] = "v" + std::to_string(n++) + (n % 3 == 0 ? "&<\r\"" : "");
    } else {
        writes = parse_writes(input.substr(0, nul));
    }

    std::size_t asked = 0;  // sites whose value makes a replacement
    const auto replacements = collect_xml_replacements(raw, [&](const XmlFieldSite& site) -> std::optional<std::string> {
        check(site.path.size() >= site.names.size());
        auto it = writes.find(std::string(site.path));
        if (it == writes.end()) return std::nullopt;
        if (!site.empty_element || !it->second.empty()) ++asked;
        return it->second;
    });
    std::size_t end = 0;
    for (const auto& r : replacements) {
        check(r.begin >= end && r.begin < r.end && r.end <= raw.size());
        end = r.end;
    }
    check(replacements.size() <= asked);

    const std::string out = write_xml_fields(raw, writes);
    check(out == apply_xml_replacements(raw, replacements));
    // Outside the recorded ranges the text is the original, byte for byte.
    std::size_t in_pos = 0, out_pos = 0;
    for (const auto& r : replacements) {
        const std::size_t keep = r.begin - in_pos;
        check(out.compare(out_pos, keep, raw, in_pos, keep) == 0);
        out_pos += keep;
        check(out.compare(out_pos, r.text.size(), r.text) == 0);
        out_pos += r.text.size();
        in_pos = r.end;
    }
    check(out.compare(out_pos, std::string::npos, raw, in_pos, std::string::npos) == 0);

    // Where no write was dropped and every value is XML text (as the field model makes sure),
    // every listed path that was written holds its value again.
    bool all_xml = true;
    for (const auto& [path, value] : writes) all_xml = all_xml && xml::is_xml_text(value);
    if (replacements.size() == asked && all_xml) {
        const FieldMap after = flatten_xml_fields(out);
        for (const auto& [path, value] : writes) {
            if (!before.count(path) || value.empty() || xml::trim(value) != value) continue;
            // Text beside child elements (mixed content, which attribute files never have) is
            // cut off by any child that a write turns from an empty-element tag into an
            // element with text, as it should be: only elements without written children.
            const std::string below = path + "/";
            bool written_child = false;
            for (const auto& other : writes) written_child = written_child || other.first.starts_with(below);
            if (written_child) continue;
            auto it = after.find(path);
            check(it != after.end() && it->second == value);
        }
    }

    // The other readers of raw texts on the same input.
    const std::string renumbered = renumber_attribute_xml(raw, 7, "N&<\"'");
    (void)renumbered;
    (void)is_archicad_layer(before);
    for (const auto& [path, value] : writes) (void)touches_archicad_layer(AttributeKind::LayerCombinations, raw, path);
    std::size_t cursor = 0, guard = 0;
    while (next_layer_index(raw, cursor)) check(++guard <= raw.size());
    for (AttributeFamily family : kNamedAttributeFamilies) {
        (void)read_attribute_fields(AttributeKind(family), raw, {});
        (void)attribute_references(AttributeKind(family), raw);
    }
    return 0;
}
