#pragma once

// Reading and rewriting the values inside one attribute's raw XML by field path.
//
// A field path names one element below the attribute element: one segment per element on the
// way down, each the element's name as written, "#" and the count of earlier siblings of that
// name under the same parent ("ImageAttributes#0/SurfaceColor#0", "Skin#1/EndFacePen#0").
// Revisions store these paths, so the scheme is part of the project file's format.
//
// An attribute is never re-serialised: a rewrite replaces the text of the addressed elements
// and leaves every other byte as it was (indentation, comments, entity references, unknown
// elements). Reading and writing walk the text by the same rules, so every path that
// flatten_xml_fields lists can be written.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/attribute_kind.hpp"

namespace delva {

// Field path -> the element's text, decoded and trimmed ("" for an empty-element tag).
using FieldMap = std::unordered_map<std::string, std::string>;

// Field path -> new value, unescaped.
using FieldWrites = std::unordered_map<std::string, std::string>;

// What the walk knows of one element whose text it may replace.
struct XmlFieldSite {
    std::string_view path;                    // "Skin#1/EndFacePen#0"
    std::span<const std::string_view> names;  // the same without counts: "Skin", "EndFacePen"
    // The element's current text: its text run decoded (references resolved, line ends made
    // line feeds), surrounding blanks kept; empty for an empty-element tag.
    std::string_view text;
    bool empty_element = false;
};

// The value to write at a site, or none to leave it. Asked once per element that has a text
// run of its own (or is an empty-element tag), in document order of the elements' ends.
using XmlValueSource = std::function<std::optional<std::string>(const XmlFieldSite&)>;

// One byte range of the walked text and the escaped text that takes its place.
struct XmlReplacement {
    std::size_t begin = 0;
    std::size_t end = 0;  // exclusive
    std::string text;
};

// The rewrite walk without its last step: the replacements the source asks for, sorted by
// position and never overlapping. Where text and an empty-element child share one element
// (mixed content, which attribute files do not have), a write that would overlap one already
// taken is dropped, so no byte is replaced twice. A reader error ends the walk: what was
// found before it stands, and the rest of the text is left alone.
std::vector<XmlReplacement> collect_xml_replacements(std::string_view raw, const XmlValueSource& source);

// The text with the replacements applied, in one forward pass.
std::string apply_xml_replacements(std::string_view raw, const std::vector<XmlReplacement>& replacements);

// The whole walk: collect, then apply.
std::string rewrite_xml(std::string_view raw, const XmlValueSource& source);

// Every addressable value of one raw text. Never fails: a reader error (a mismatched end tag,
// a bad reference, a character reference to a character XML does not allow, a text cut off)
// ends the map at that point.
FieldMap flatten_xml_fields(std::string_view raw);

// Layer 1, the layer Archicad itself needs: "Index#0" holds exactly "1".
bool is_archicad_layer(const FieldMap& fields);

// The six characters XML cannot carry as they are (carriage return as "&#13;", so that it
// survives a reader's line-end handling), every other character copied.
std::string escape_xml_value(std::string_view text);

// The raw text with every addressed element's text replaced; paths the text does not have
// write nothing.
std::string write_xml_fields(std::string_view raw, const FieldWrites& writes);

// The raw text under a new index and name: the first `Index` and `Name` children, and the
// attributes `Idx`, `Name` and `OperationProfileName` of the start tag.
std::string renumber_attribute_xml(std::string_view raw, std::uint32_t new_index, std::string_view new_name);

// Whether an edit of `key` concerns layer 1: any field of layer 1 itself, or the status of
// layer 1 inside a layer combination (the n-th `LayerStatus` pairs with the n-th `LayerIndex`).
bool touches_archicad_layer(const AttributeKind& kind, std::string_view raw, std::string_view key);

// The layer indices a layer combination lists, one per `<LayerIndex>` whose text is a number,
// in document order. Start with cursor 0 and call until none; the cursor moves on by itself.
std::optional<std::uint32_t> next_layer_index(std::string_view raw, std::size_t& cursor);

}  // namespace delva
