#pragma once

// The records of one parsed Attribute Manager XML file: its pen tables with their pens, every
// attribute with its exact XML text, the header and the groups of registered attributes.
// `parse_attribute_xml` (parsers/attribute_xml.hpp) fills them; the state holds one per side,
// the project file stores them, the saved original defaults carry one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "models/attribute_kind.hpp"
#include "models/color.hpp"
#include "models/json_record.hpp"
#include "util/result.hpp"

namespace delva {

// An immutable text shared by every copy of it. The raw XML of an attribute is held this way
// so that copying an `AttributeFile` (a revised copy, a history checkpoint) never copies the
// texts: copies share the bytes, and a text is replaced, never changed in place.
//
// A text either owns its bytes alone or is a slice of a larger shared buffer (the raw texts
// of one parsed file are slices of that file's text, so parsing copies nothing).
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text) {
        if (text.empty()) return;
        owner_ = std::make_shared<const std::string>(std::move(text));
        view_ = *owner_;
    }
    // [begin, end) of `buffer`, keeping the buffer alive.
    static SharedText slice(std::shared_ptr<const std::string> buffer, std::size_t begin, std::size_t end) {
        SharedText t;
        t.view_ = std::string_view(*buffer).substr(begin, end - begin);
        t.owner_ = std::move(buffer);
        return t;
    }

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }  // NOLINT: reads like a text
    std::string str() const { return std::string(view_); }
    bool empty() const { return view_.empty(); }
    std::size_t size() const { return view_.size(); }
    const char* data() const { return view_.data(); }

    // Whether both hold the very same bytes in memory (one is a copy of the other).
    bool shares_bytes_with(const SharedText& other) const {
        return view_.data() == other.view_.data() && view_.size() == other.view_.size();
    }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.view_ == b.view_; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view_ == b; }

private:
    std::shared_ptr<const std::string> owner_;
    std::string_view view_;
};

struct XmlPen {
    std::uint32_t index = 0;  // 1 to 255
    double width = 0.0;       // finite, not negative
    Color color;
    std::string description;

    bool operator==(const XmlPen&) const = default;
};

struct XmlPenTable {
    std::uint32_t index = 0;
    std::string name;
    std::string guid;
    std::vector<XmlPen> pens;

    bool operator==(const XmlPenTable&) const = default;
};

struct XmlAttribute {
    AttributeKind kind;
    std::uint32_t index = 0;
    std::string name;
    std::string guid;
    // The attribute element exactly as written, from the '<' of its start tag through the '>'
    // of its end tag. Empty in copies that leave raw texts out.
    SharedText raw;

    bool operator==(const XmlAttribute&) const = default;
};

struct XmlGroup {
    std::string type_label;
    std::string ref_id;
    std::vector<AttributeKind> kinds;  // each once, in order of first appearance

    bool operator==(const XmlGroup&) const = default;
};

struct XmlHeader {
    std::string mv;
    std::string sv;
    std::string platform_sign;

    bool operator==(const XmlHeader&) const = default;
};

struct AttributeFile {
    std::vector<XmlPenTable> pen_tables;
    std::vector<XmlAttribute> attributes;  // in file order, the pen tables included
    XmlHeader header;
    std::vector<XmlGroup> groups;

    bool operator==(const AttributeFile&) const = default;
};

// Compact JSON, "raw" left out where empty.
std::string serialize_attribute_file(const AttributeFile& file);
// Indented JSON (the project file's entries), the same members and omissions.
std::string serialize_attribute_file_pretty(const AttributeFile& file);
// Reads the JSON text of an AttributeFile (a project entry, the "file" of the saved defaults).
Result<AttributeFile, json::Error> deserialize_attribute_file(std::string_view text);

// A copy in which every attribute's raw text is empty (so its JSON has no "raw"), everything
// else as it was: what the front end gets, what the saved defaults and the project file's
// original side store.
AttributeFile attribute_file_without_raw(const AttributeFile& file);

// Checks what every reader of a stored file relies on, as the XML reader guarantees it: no
// two attributes share kind and index; every pen table is also an attribute of kind
// PenTables with its index, and no two pen tables share an index; every pen index lies in
// 1 to 255; every pen width is finite and not negative; every text (raw texts, names, guids,
// pen descriptions, header, groups) is XML text, so that an export of it can be read again.
// The failure names the first breach. Opening a project and loading saved defaults refuse a
// file that fails it.
Status validate_attribute_file(const AttributeFile& file);

}  // namespace delva

template <>
struct delva::json::Codec<delva::SharedText> {
    static Result<delva::SharedText, Error> read(const Value& v);
    // A read that owns its tree (a whole project entry) takes the raw texts over, uncopied.
    static Result<delva::SharedText, Error> read(const Value& v, detail::ReadMode mode) {
        DELVA_TRY(std::string text, Codec<std::string>::read(v, mode));
        return delva::SharedText(std::move(text));
    }
    static void write(Writer& w, const delva::SharedText& text);
    static std::string expecting();
};

template <>
struct delva::json::RecordInfo<delva::XmlPen> {
    static constexpr std::string_view name = "XmlPen";
    static constexpr auto members = std::make_tuple(
        field("index", &XmlPen::index),
        field("width", &XmlPen::width),
        field("color", &XmlPen::color),
        field("description", &XmlPen::description));
};

template <>
struct delva::json::RecordInfo<delva::XmlPenTable> {
    static constexpr std::string_view name = "XmlPenTable";
    static constexpr auto members = std::make_tuple(
        field("index", &XmlPenTable::index),
        field("name", &XmlPenTable::name),
        field("guid", &XmlPenTable::guid),
        field("pens", &XmlPenTable::pens));
};

template <>
struct delva::json::RecordInfo<delva::XmlAttribute> {
    static constexpr std::string_view name = "XmlAttribute";
    static constexpr auto members = std::make_tuple(
        field("kind", &XmlAttribute::kind),
        field("index", &XmlAttribute::index),
        field("name", &XmlAttribute::name),
        field("guid", &XmlAttribute::guid),
        omit_empty("raw", &XmlAttribute::raw));
};

template <>
struct delva::json::RecordInfo<delva::XmlGroup> {
    static constexpr std::string_view name = "XmlGroup";
    static constexpr auto members = std::make_tuple(
        field("type_label", &XmlGroup::type_label),
        field("ref_id", &XmlGroup::ref_id),
        field("kinds", &XmlGroup::kinds));
};

template <>
struct delva::json::RecordInfo<delva::XmlHeader> {
    static constexpr std::string_view name = "XmlHeader";
    static constexpr auto members = std::make_tuple(
        field("mv", &XmlHeader::mv),
        field("sv", &XmlHeader::sv),
        field("platform_sign", &XmlHeader::platform_sign));
};

template <>
struct delva::json::RecordInfo<delva::AttributeFile> {
    static constexpr std::string_view name = "AttributeFile";
    static constexpr auto members = std::make_tuple(
        field("pen_tables", &AttributeFile::pen_tables),
        field("attributes", &AttributeFile::attributes),
        defaulted("header", &AttributeFile::header),
        defaulted("groups", &AttributeFile::groups));
};
