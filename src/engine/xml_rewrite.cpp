/*
 * Walks raw XML with a pull tokenizer, tracks the path to the current element, and asks a callback
 * for a new value at elements below the root. The answers become byte ranges with escaped text,
 * sorted and apart, which a second step splices into a copy of the input. Field reading runs the
 * same walk with a callback that stores what it sees and answers nothing; field writing and
 * renumbering match on the path. Renumbering then tokenizes its own result again to reach the
 * start tag's attributes. The layer index scan at the end searches for literal tags instead.
 */
#include "engine/xml_rewrite.hpp"

#include <algorithm>

#include "parsers/xml_reader.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace {

// The per-level sibling counts, kept by depth and reused, so a walk allocates per new depth
// rather than per element.
class SiblingCounts {
public:
    // The count of `name` so far under the parent at `depth`, raised by one.
    std::uint32_t take(std::size_t depth, std::string_view name) {
        if (levels_.size() <= depth) levels_.resize(depth + 1);
        // A new name starts at 0 through operator[], and the post-increment hands out the old
        // value: three Skin siblings get 0, 1 and 2.
        return levels_[depth][name]++;
    }
    void open_level(std::size_t depth) {
        if (levels_.size() <= depth) levels_.resize(depth + 1);
        // Drops the counts left by the previous parent at this depth; otherwise the first Skin
        // under a second parent would continue the old numbering.
        levels_[depth].clear();
    }

private:
    // The keys are views, so the walked text must outlive the counts.
    std::vector<std::unordered_map<std::string_view, std::uint32_t>> levels_;
};

std::string segment(std::string_view name, std::uint32_t count) {
    std::string s(name);
    s += '#';
    s += std::to_string(count);
    return s;
}

// The segments below the attribute element (the first open element), joined by "/", with
// `last` appended when given.
std::string join_path(const std::vector<std::string>& segments, const std::string* last) {
    std::string path;
    // Index 0 is the attribute element, which paths leave out: Layer#0, Skin#1, EndFacePen#0 gives
    // Skin#1/EndFacePen#0.
    for (std::size_t i = 1; i < segments.size(); ++i) {
        if (!path.empty()) path += '/';
        path += segments[i];
    }
    if (last) {
        if (!path.empty()) path += '/';
        path += *last;
    }
    return path;
}

// Keeps the replacements sorted and apart. In element-only content every new one lies after
// the last; only mixed content can bring one that reaches back over an earlier one.
void record(std::vector<XmlReplacement>& out, XmlReplacement r) {
    std::size_t k = out.size();
    while (k > 0 && out[k - 1].begin >= r.end) --k;
    // Ranges are half-open, so touching ones are both kept. Say an empty child was filled at [4,
    // 8) inside its parent's run [3, 9): the child is already recorded, 8 > 3, and the parent's
    // write is dropped.
    if (k > 0 && out[k - 1].end > r.begin) return;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(k), std::move(r));
}

}  // namespace

std::vector<XmlReplacement> collect_xml_replacements(std::string_view raw, const XmlValueSource& source) {
    std::vector<XmlReplacement> out;
    xml::Reader reader(raw);
    std::vector<std::string_view> names;
    std::vector<std::string> segments;
    SiblingCounts counts;
    bool run = false;
    // The current run's byte range in `raw`, meaningful only while `run` is true. `text` holds the
    // same run decoded, so its length can differ from the range.
    std::size_t run_begin = 0, run_end = 0;
    std::string text;

    for (;;) {
        const xml::Event& ev = reader.next();
        switch (ev.kind) {
            case xml::EventKind::StartTag: {
                // Taken before the push, so the element is counted among its parent's children;
                // the level below is then opened empty for its own.
                const std::size_t depth = names.size();
                segments.push_back(segment(ev.name, counts.take(depth, ev.name)));
                names.push_back(ev.name);
                counts.open_level(depth + 1);
                // A child with its own start tag discards the parent's earlier text, so only text
                // after the last such child can be the parent's run when it closes.
                run = false;
                text.clear();
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::Reference:
                if (!run) {
                    run = true;
                    run_begin = ev.begin;
                }
                // A reference splits one text into several events: the beginning stays at the
                // first piece while the end moves on to the latest.
                run_end = ev.end;
                if (ev.kind == xml::EventKind::Text) xml::append_text(text, ev.text);
                else text.append(ev.text);
                break;
            case xml::EventKind::EndTag: {
                // Size 1 is the attribute element itself, which has no path. Without a run there
                // is no range to replace, so the source is not asked.
                if (names.size() >= 2 && run) {
                    // A named local, because the site only views it during the call.
                    const std::string path = join_path(segments, nullptr);
                    XmlFieldSite site{path, std::span<const std::string_view>(names).subspan(1), text, false};
                    if (auto value = source(site)) record(out, {run_begin, run_end, escape_xml_value(*value)});
                }
                names.pop_back();
                segments.pop_back();
                run = false;
                text.clear();
                break;
            }
            case xml::EventKind::EmptyTag: {
                // The count is taken even if nothing is written, so that later siblings of this
                // name keep their numbers.
                const std::string own = segment(ev.name, counts.take(names.size(), ev.name));
                if (!names.empty()) {
                    const std::string path = join_path(segments, &own);
                    // An empty element is never open, so its name joins the list only for the call
                    // and leaves before the walk goes on.
                    names.push_back(ev.name);
                    XmlFieldSite site{path, std::span<const std::string_view>(names).subspan(1), {}, true};
                    std::optional<std::string> value = source(site);
                    names.pop_back();
                    // An empty value is what the tag already says, so the tag keeps its bytes. Any
                    // other value turns it into a start and end tag pair.
                    if (value && !value->empty()) {
                        std::string element;
                        // The 5 counts the brackets and the slash: name Pen with value 7 takes 6 +
                        // 1 + 5 = 12 bytes. Escaping may need more, and the string then grows.
                        element.reserve(2 * ev.name.size() + value->size() + 5);
                        element.append("<").append(ev.name).append(">");
                        element.append(escape_xml_value(*value));
                        element.append("</").append(ev.name).append(">");
                        record(out, {ev.begin, ev.end, std::move(element)});
                    }
                }
                break;
            }
            case xml::EventKind::End:
            case xml::EventKind::Error: return out;
            default: break;  // comments, CDATA, instructions, declarations: no part of a run
        }
    }
}

std::string apply_xml_replacements(std::string_view raw, const std::vector<XmlReplacement>& replacements) {
    std::size_t size = raw.size();
    for (const auto& r : replacements) size = size - (r.end - r.begin) + r.text.size();
    std::string out;
    out.reserve(size);
    std::size_t pos = 0;
    for (const auto& r : replacements) {
        // Needs ranges in ascending order and apart, or the unsigned subtraction would wrap. With
        // [2, 4) and [6, 7) in ten bytes, the copied pieces are 0 to 2, 4 to 6 and 7 to 10.
        out.append(raw.substr(pos, r.begin - pos));
        out.append(r.text);
        pos = r.end;
    }
    out.append(raw.substr(pos));
    return out;
}

std::string rewrite_xml(std::string_view raw, const XmlValueSource& source) {
    return apply_xml_replacements(raw, collect_xml_replacements(raw, source));
}

FieldMap flatten_xml_fields(std::string_view raw) {
    FieldMap fields;
    // The answer is always none, so the returned list is empty and only the filling of `fields`
    // matters. An element that wraps indented children is listed too, with "" from the blanks
    // before its end tag.
    collect_xml_replacements(raw, [&](const XmlFieldSite& site) -> std::optional<std::string> {
        fields.emplace(std::string(site.path), std::string(xml::trim(site.text)));
        return std::nullopt;
    });
    return fields;
}

bool is_archicad_layer(const FieldMap& fields) {
    // Compares text, not numbers: "01" is not layer 1.
    auto it = fields.find("Index#0");
    return it != fields.end() && it->second == "1";
}

std::string escape_xml_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\r': out += "&#13;"; break;
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string write_xml_fields(std::string_view raw, const FieldWrites& writes) {
    if (writes.empty()) return std::string(raw);
    return rewrite_xml(raw, [&](const XmlFieldSite& site) -> std::optional<std::string> {
        auto it = writes.find(std::string(site.path));
        if (it == writes.end()) return std::nullopt;
        return it->second;
    });
}

std::string renumber_attribute_xml(std::string_view raw, std::uint32_t new_index, std::string_view new_name) {
    const std::string index_text = std::to_string(new_index);
    std::string text = rewrite_xml(raw, [&](const XmlFieldSite& site) -> std::optional<std::string> {
        // Whole paths are compared, so a Name nested deeper, with a longer path, is left alone.
        if (site.path == "Index#0") return index_text;
        if (site.path == "Name#0") return std::string(new_name);
        return std::nullopt;
    });

    // The start tag's own copies of the index and name. They are found by the tokenizer, so
    // any white space before a name and either quote are understood, and a ">" inside a
    // quoted value does not end the tag early.
    xml::Reader reader(text);
    // Refers to the event that next() returned, so the reader is not advanced again while this is
    // in use.
    const xml::Event* tag = nullptr;
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::StartTag || ev.kind == xml::EventKind::EmptyTag) {
            tag = &ev;
            break;
        }
        if (ev.kind != xml::EventKind::Text && ev.kind != xml::EventKind::Comment &&
            ev.kind != xml::EventKind::Declaration && ev.kind != xml::EventKind::ProcessingInstruction) {
            return text;
        }
    }
    const std::pair<std::string_view, std::string_view> targets[] = {
        {"Idx", index_text}, {"Name", new_name}, {"OperationProfileName", new_name}};
    std::vector<XmlReplacement> replacements;
    for (const auto& [attribute, value] : targets) {
        // Each target searches from the first attribute, since the tag may hold them in any order.
        // The first match is taken, and an attribute the tag lacks is not added.
        xml::AttributeCursor cursor(*tag);
        while (auto a = cursor.next()) {
            if (a->name != attribute) continue;
            replacements.push_back({a->value_begin, a->value_end, escape_xml_value(value)});
            break;
        }
    }
    // Found in table order but spliced by position: a tag with Name before Idx would otherwise
    // send the splice backwards.
    std::sort(replacements.begin(), replacements.end(),
              [](const XmlReplacement& a, const XmlReplacement& b) { return a.begin < b.begin; });
    return apply_xml_replacements(text, replacements);
}

bool touches_archicad_layer(const AttributeKind& kind, std::string_view raw, std::string_view key) {
    if (kind == AttributeKind::Layers) return is_archicad_layer(flatten_xml_fields(raw));
    if (kind != AttributeKind::LayerCombinations) return false;
    constexpr std::string_view kPrefix = "LayerStatus#";
    if (key.size() < kPrefix.size() || !key.starts_with(kPrefix)) return false;
    std::string_view n = key.substr(kPrefix.size());
    // Both "LayerStatus#3" and "LayerStatus#3/X" give "3", as a missing slash makes substr take
    // the rest.
    n = n.substr(0, n.find('/'));
    const FieldMap fields = flatten_xml_fields(raw);
    auto it = fields.find("LayerIndex#" + std::string(n));
    return it != fields.end() && it->second == "1";
}

std::optional<std::uint32_t> next_layer_index(std::string_view raw, std::size_t& cursor) {
    constexpr std::string_view kOpen = "<LayerIndex>";
    constexpr std::string_view kClose = "</LayerIndex>";
    while (cursor < raw.size()) {
        const std::size_t at = raw.find(kOpen, cursor);
        if (at == std::string_view::npos) break;
        const std::size_t piece_begin = at + kOpen.size();
        const std::size_t next = raw.find(kOpen, piece_begin);
        // A piece stops at the next opening tag at the latest, so an entry without its closing tag
        // cannot swallow the one after it.
        const std::size_t piece_end = next == std::string_view::npos ? raw.size() : next;
        std::string_view piece = raw.substr(piece_begin, piece_end - piece_begin);
        piece = piece.substr(0, piece.find(kClose));
        // Moved before parsing, so a piece that is no number is passed over once. For 2 and 5
        // listed back to back from offset 0, the cursor goes from 0 to 26 and then to the end at
        // 52.
        cursor = piece_end;
        if (auto index = parse_u32(xml::trim(piece))) return index;
    }
    cursor = raw.size();
    return std::nullopt;
}

}  // namespace delva
