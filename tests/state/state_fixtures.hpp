/*
 * Builders return fresh sample values, and fill_project_parts stores them in an AppState under the
 * caller's mutation, marking it dirty last. A tag keeps the original and the new side apart, so
 * swapped sides show up in a comparison. Other tests rely on details here, such as the number of
 * properties and value mappings, so a change to the samples can break them.
 */
#pragma once

// A small but complete project for the state and project-file tests: every part that a
// project stores holds something, so a round trip that dropped or reordered anything shows.

#include <memory>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::test {

// The tag goes into names, guids and the pen table's XML text. Pens are numbered from 1, as
// opening a project requires.
inline AttributeFile sample_attribute_file(const std::string& tag) {
    AttributeFile f;
    XmlPenTable table;
    table.index = 1;
    table.name = "Canetas " + tag;
    table.guid = "guid-pens-" + tag;
    table.pens = {{1, 0.13, {0, 0, 0}, "preta"}, {2, 0.25, {255, 0, 0}, "vermelha"}};
    f.pen_tables = {table};
    // Repeats the index, name and guid of the table above, so the attribute list and pen_tables
    // describe the same pen table.
    XmlAttribute pens{AttributeKind::PenTables, 1, table.name, table.guid,
                      SharedText("<PenTable Index=\"1\">" + tag + "</PenTable>")};
    XmlAttribute layer{AttributeKind::Layers, 1, "Camada 1", "guid-layer-" + tag,
                       SharedText("<Layer Index=\"1\"><Name>Camada 1</Name></Layer>")};
    // The quotes in the name and the line breaks in the XML text have to be escaped in JSON and
    // come back unchanged.
    XmlAttribute fill{AttributeKind::Fills, 3, "Tracejado \"x\"", "guid-fill-" + tag,
                      SharedText("<Fill Index=\"3\">\n  <Name>Tracejado</Name>\n</Fill>")};
    // A kind made from free text, to show that one outside the named kinds survives storing.
    XmlAttribute other{AttributeKind::other("Estranho"), 7, "Outro", "guid-other-" + tag,
                       SharedText("<Estranho Index=\"7\"/>")};
    f.attributes = {pens, layer, fill, other};
    f.header = {"25", "1", "WIN"};
    f.groups = {{"Camadas", "ref-1", {AttributeKind::Layers}}};
    return f;
}

// The 24 characters of each prefix plus twelve copies of the tag's first letter make a
// 36-character id: "o" ends in "oooooooooooo". Tags with the same first letter would give the same
// ids.
inline std::vector<Attribute> sample_attribute_rows(const std::string& tag) {
    return {
        {"11111111-1111-4111-8111-" + std::string(12, tag[0]), "Pens", "-1", "X", {}, false},
        {"22222222-2222-4222-8222-" + std::string(12, tag[0]), "Pens", "1", "preta", {0, 0, 0}, false},
        {"33333333-3333-4333-8333-" + std::string(12, tag[0]), "Layers", "1", "Camada 1", {}, true},
    };
}

// The values cover floating, integer, text and boolean, and one property has no second value. Keep
// the 36-character ids and the "Length" type: the test of large projects replaces the last twelve
// characters of each id with a counter and searches the written list for that type.
inline std::vector<Property> sample_properties() {
    Property a{"aaaaaaaa-0000-4000-8000-000000000001", "Porta/largura", "Length", PropertyValue::floating(0.9),
               PropertyValue::floating(0.9), false};
    Property b{"aaaaaaaa-0000-4000-8000-000000000002", "Porta/caneta", "PenColor", PropertyValue::integer(3),
               std::nullopt, true};
    Property c{"aaaaaaaa-0000-4000-8000-000000000003", "Janela/nome", "String", PropertyValue::text("ç \"x\"\n"),
               PropertyValue::text("ç \"x\"\n"), false};
    Property d{"aaaaaaaa-0000-4000-8000-000000000004", "Janela/visível", "Boolean", PropertyValue::boolean(true),
               PropertyValue::boolean(true), false};
    return {a, b, c, d};
}

inline PenRevision sample_pen_revision() {
    PenRevision r;
    for (std::uint32_t p = 1; p <= 255; ++p) r.slots.push_back(p);
    // Position 2 now holds pen 7 and position 6 holds pen 3, so the list remains a permutation of
    // 1 to 255 but is no longer the identity.
    std::swap(r.slots[2], r.slots[6]);  // pens 3 and 7 exchanged
    r.edits = {{1, 2, 0.35, Color{1, 2, 3}, std::string("mais grossa")}};
    return r;
}

inline AttributeRevision sample_attribute_revision() {
    AttributeRevision r;
    // Fills 3 and, below, Layers 1 are kinds and numbers that sample_attribute_file also contains;
    // keep them in step.
    r.edits = {{AttributeKind::Fills, 3, 4, "Tracejado novo"}};
    r.fields = {{AttributeKind::Layers, 1, "Name#0", "Camada renomeada"}};
    r.created = {{AttributeKind::Fills, "c1", 3, 9, "Cópia", "guid-c1", {{"Name#0", "Cópia"}}}};
    return r;
}

// Fills every part a project stores, as an edit does (then marks the state dirty).
inline void fill_project_parts(AppState& s, Mutation& m) {
    s.original_side.attributes.set(m, sample_attribute_rows("o"));
    s.new_side.attributes.set(m, sample_attribute_rows("n"));
    s.original_side.file.set(m, sample_attribute_file("original"));
    s.new_side.file.set(m, sample_attribute_file("novo"));
    s.original_side.pen_table.set(m, std::uint32_t{1});
    // Above 2147483647, so storing it as a signed 32-bit number would change it.
    s.new_side.pen_table.set(m, std::uint32_t{4000000000u});
    s.pen_revision.set(m, sample_pen_revision());
    s.attribute_revision.set(m, sample_attribute_revision());
    s.properties.set(m, sample_properties());
    // The second mapping has an empty target, which must come back as an empty text and not be
    // dropped.
    s.type_mappings.set(m, std::vector<TypeMapping>{{"bbbbbbbb-0000-4000-8000-000000000001", "PenColor", "Pens"},
                                                    {"bbbbbbbb-0000-4000-8000-000000000002", "Length", ""}});
    s.value_mappings.set(m, std::vector<ValueMapping>{
                                {"cccccccc-0000-4000-8000-000000000001", "PenColor", "3", "7", false},
                                {"cccccccc-0000-4000-8000-000000000002", "PenColor", "4", "", true}});
    s.granular_replacements.set(m, std::vector<GranularReplacement>{
                                       {"Porta/caneta", "PenColor", "9", ReplacementSource::Manual, false},
                                       {"Janela/nome", "String", "novo", ReplacementSource::Favorite, true}});
    // Deliberately out of alphabetical order: if storing sorted the list, /fav/a.xml would come
    // first and the difference would show.
    s.applied_favorites.set(m, std::vector<std::string>{"/fav/b.xml", "/fav/a.xml"});
    s.properties_file_path.set(m, std::string("/in/propriedades.json"));
    s.original_side.path.set(m, std::string("/in/original.xml"));
    s.new_side.path.set(m, std::string("/in/novo.xml"));
    s.favorites_folder_path.set(m, std::string("/fav"));
    s.propagate_revision.set(m, false);
    // Reports the state as dirty once all parts are in place; the save tests expect this as their
    // first listener event.
    mark_dirty(s, m);
}

}  // namespace delva::test
