/*
 * Converts attribute files to JSON and back, makes copies without the raw XML, and checks a file's
 * consistency. Deserializing does not run that check, so a caller that needs its guarantees has to
 * call it on the result. The check goes from structure to text and returns at the first breach:
 * attributes first, then pen tables against those attributes, then the characters of the texts.
 * The codec at the end passes SharedText through JSON as a plain string.
 */
#include "parsers/attribute_file.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "util/xml_text.hpp"

namespace delva {

namespace {

bool all_xml_text(std::initializer_list<std::string_view> texts) {
    return std::all_of(texts.begin(), texts.end(), [](std::string_view t) { return xml::is_xml_text(t); });
}

// What the export writes of a file (raw texts, header, groups) and what the lists show of it.
// The XML reader lets no character XML forbids through, but a project's JSON can hold any.
Status check_xml_texts(const AttributeFile& file) {
    constexpr std::string_view kForbidden = "contém um carácter que o XML não admite";
    for (const XmlAttribute& a : file.attributes) {
        if (!all_xml_text({a.raw.view(), a.name, a.guid})) {
            return fail(fmt::format("o atributo {} {} {}", attribute_kind_label(a.kind), a.index, kForbidden));
        }
    }
    for (const XmlPenTable& t : file.pen_tables) {
        const bool pens = std::all_of(t.pens.begin(), t.pens.end(), [](const XmlPen& p) { return xml::is_xml_text(p.description); });
        if (!pens || !all_xml_text({t.name, t.guid})) return fail(fmt::format("a tabela de canetas {} {}", t.index, kForbidden));
    }
    if (!all_xml_text({file.header.mv, file.header.sv, file.header.platform_sign})) {
        return fail(fmt::format("o cabeçalho {}", kForbidden));
    }
    // Groups carry no index of their own, so the message counts them from one: groups[0] is
    // reported as «o grupo 1».
    for (std::size_t i = 0; i < file.groups.size(); ++i) {
        if (!all_xml_text({file.groups[i].type_label, file.groups[i].ref_id})) {
            return fail(fmt::format("o grupo {} {}", i + 1, kForbidden));
        }
    }
    return {};
}

}  // namespace

std::string serialize_attribute_file(const AttributeFile& file) { return json::to_compact(file); }

std::string serialize_attribute_file_pretty(const AttributeFile& file) { return json::to_pretty(file); }

Result<AttributeFile, json::Error> deserialize_attribute_file(std::string_view text) {
    return json::from_text<AttributeFile>(text);
}

// Builds the copy field by field, so the raw texts are never shared with it and their buffer is
// not kept alive by it.
AttributeFile attribute_file_without_raw(const AttributeFile& file) {
    AttributeFile copy;
    copy.pen_tables = file.pen_tables;
    copy.attributes.reserve(file.attributes.size());
    for (const XmlAttribute& a : file.attributes) {
        copy.attributes.push_back(XmlAttribute{a.kind, a.index, a.name, a.guid, SharedText()});
    }
    copy.header = file.header;
    copy.groups = file.groups;
    return copy;
}

Status validate_attribute_file(const AttributeFile& file) {
    // The keys and values point into `file.attributes`, which must stay unchanged while the map is
    // in use.
    std::unordered_map<KindIndex, const XmlAttribute*, KindIndexHash> seen;
    seen.reserve(file.attributes.size());
    for (const XmlAttribute& a : file.attributes) {
        // On a repeat the map keeps the earlier attribute, so the message can name both.
        auto [it, inserted] = seen.try_emplace(KindIndex{&a.kind, a.index}, &a);
        if (!inserted) {
            return fail(fmt::format("{} com o índice {} repetido («{}» e «{}»)", attribute_kind_label(a.kind), a.index,
                                    it->second->name, a.name));
        }
    }
    std::unordered_set<std::uint32_t> tables;
    for (const XmlPenTable& t : file.pen_tables) {
        if (!tables.insert(t.index).second) return fail(fmt::format("tabela de canetas {} repetida", t.index));
        // This key points at another AttributeKind object than the stored keys do, so the lookup
        // depends on kinds being compared by value, not by address.
        if (!seen.contains(KindIndex{&AttributeKind::PenTables, t.index})) {
            return fail(fmt::format("a tabela de canetas {} «{}» não é um atributo «Pen Tables» do ficheiro", t.index, t.name));
        }
        for (const XmlPen& p : t.pens) {
            if (p.index < 1 || p.index > 255) {
                return fail(fmt::format("conjunto de canetas {} «{}» com a caneta «{}» fora de 1–255", t.index, t.name, p.index));
            }
            // NaN is not less than zero, so only the finite test catches it; -0.0 passes both.
            if (!std::isfinite(p.width) || p.width < 0.0) {
                return fail(fmt::format("conjunto de canetas {} «{}»: caneta {} com espessura ou cor inválida", t.index,
                                        t.name, p.index));
            }
        }
    }
    return check_xml_texts(file);
}

}  // namespace delva

namespace delva::json {

// Each text read here gets a buffer of its own, unlike the slices of one file's text that the XML
// parser makes.
Result<SharedText, Error> Codec<SharedText>::read(const Value& v) {
    DELVA_TRY(std::string text, Codec<std::string>::read(v));
    return SharedText(std::move(text));
}

void Codec<SharedText>::write(Writer& w, const SharedText& text) { w.string(text.view()); }

std::string Codec<SharedText>::expecting() { return Codec<std::string>::expecting(); }

}  // namespace delva::json
