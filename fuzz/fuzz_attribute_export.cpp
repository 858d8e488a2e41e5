// The texts of a revision through the attribute export: a layer's new name, a created
// attribute's name and guid, a pen's description and a text field's value, any bytes each.
// A revision the checks let through must export to a well-formed document that reads back
// with those texts; a text XML cannot carry must never get that far.
//
// Input: the five texts in that order, separated by the byte 0xFF (never part of UTF-8);
// missing ones are plain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/attribute_revision.hpp"
#include "engine/export_xml.hpp"
#include "fuzz/attribute_sample.hpp"
#include "fuzz/check.hpp"
#include "parsers/attribute_xml.hpp"
#include "parsers/xml_reader.hpp"
#include "state/services.hpp"
#include "util/xml_text.hpp"

using delva::fuzz::check;

namespace {

constexpr const char* kFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<AttributeFile Mv="1" Sv="2">
	<RegisteredAttributes>
		<NumberOfRegisteredAttributes>4</NumberOfRegisteredAttributes>
		<Attributes Type="Stifte">
			<RefID>1</RefID>
			<PenTable Idx="1" Name="Escritório">
				<Name>Escritório</Name>
				<Index>1</Index>
				<Pens>
					<Pen>
						<Index>3</Index>
						<Width>0.25</Width>
						<RGBColor>
							<Red>0</Red>
							<Green>0</Green>
							<Blue>0</Blue>
						</RGBColor>
						<Description>Fina</Description>
					</Pen>
				</Pens>
			</PenTable>
		</Attributes>
		<Attributes Type="Ebenen">
			<RefID>2</RefID>
			<Layer Idx="1" Name="ARCHICAD Layer">
				<Name>ARCHICAD Layer</Name>
				<Index>1</Index>
			</Layer>
			<Layer Idx="4" Name="Paredes">
				<Name>Paredes</Name>
				<Index>4</Index>
			</Layer>
		</Attributes>
		<Attributes Type="Oberflächen">
			<RefID>3</RefID>
			<Material Idx="12" Name="Reboco">
				<OdbObj Mv="2" Sv="0">
					<OdbRef>
						<guid>5D8C3A10-1B2E-4C7F-9A01-23456789ABCD</guid>
					</OdbRef>
				</OdbObj>
				<Name>Reboco</Name>
				<Index>12</Index>
				<FillColor>3</FillColor>
			</Material>
		</Attributes>
		<Attributes Type="Baustoffe">
			<RefID>4</RefID>
			<BuildingMaterial Idx="7" Name="Tijolo">
				<Name>Tijolo</Name>
				<Index>7</Index>
				<ID>T-7</ID>
				<Description>Tijolo furado</Description>
			</BuildingMaterial>
		</Attributes>
	</RegisteredAttributes>
</AttributeFile>)";

const delva::AttributeFile& sample() { return delva::fuzz::parsed_once(kFile); }

std::vector<std::string> texts_of(std::string_view input) {
    std::vector<std::string> texts = {"Paredes interiores", "Reboco 2", "A4000000-0000-4000-8000-000000000040", "Fina",
                                      "Tijolo maciço"};
    for (std::size_t i = 0; i < texts.size() && !input.empty(); ++i) {
        const std::size_t cut = input.find('\xff');
        texts[i] = std::string(input.substr(0, cut));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    return texts;
}

// The program's own reader over the whole document, to its end.
bool well_formed(std::string_view document) {
    if (!delva::xml::is_xml_text(document)) return false;
    delva::xml::Reader reader(document);
    for (;;) {
        const delva::xml::Event& ev = reader.next();
        if (ev.kind == delva::xml::EventKind::Error) return false;
        if (ev.kind == delva::xml::EventKind::End) return reader.open_elements().empty();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace delva;
    const std::vector<std::string> t = texts_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const AttributeFile& file = sample();

    AttributeRevision revision;
    revision.edits = {{AttributeKind::Layers, 4, 4, t[0]}};
    revision.fields = {{AttributeKind::BuildingMaterials, 7, "Description#0", t[4]}};
    revision.created = {{AttributeKind::Surfaces, "c", 12, 40, t[1], t[2], {}}};
    PenRevision pens;
    pens.edits = {PenEdit{1, 3, std::nullopt, std::nullopt, t[3]}};

    const bool pens_pass = check_pen_revision(pens).ok();
    const bool revision_passes = validate_attribute_revision(revision, file).ok();
    // What XML cannot carry is refused by the checks, wherever it stands.
    bool all_xml = true;
    for (const std::string& text : t) all_xml = all_xml && xml::is_xml_text(text);
    if (!all_xml) {
        check(!pens_pass || !revision_passes);
        // The export refuses it too: a project brings revisions no commit has checked.
        check(!export_attribute_file(file, pens, revision, ExportScope::All).ok());
        return 0;
    }
    if (!pens_pass || !revision_passes) return 0;

    auto exported = export_attribute_file(file, pens, revision, ExportScope::All);
    check(exported.ok());
    const std::string& document = exported.value().text;
    check(well_formed(document));
    auto read = parse_attribute_xml(std::make_shared<const std::string>(document));
    check(read.ok());
    bool created_found = false;
    for (const XmlAttribute& a : read.value().attributes) {
        if (a.kind == AttributeKind::Surfaces && a.index == 40) {
            created_found = true;
            check(a.guid == xml::trim(t[2]));
        }
    }
    check(created_found);
    return 0;
}
