// Applying and checking an attribute revision: any bytes as the JSON of a stored revision (a
// project brings one in), against a small new file of every kind the revision can touch. Pruning,
// validation and application must never crash, and whatever applies must read back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/attribute_fields.hpp"
#include "engine/attribute_revision.hpp"
#include "fuzz/attribute_sample.hpp"
#include "models/json.hpp"
#include "parsers/attribute_xml.hpp"

namespace {

// Turns each input into a revision and runs it against one small fixed file, whose entries refer
// to one another so that a changed index has references to follow. The combination lists layers 1
// and 4, the surface and the building material use fill 2, and the profile uses building material
// 7 twice under the same UniqueId. The file is parsed once and shared by all inputs, so it is only
// ever read; each run works on the copy that application returns.
constexpr const char* kFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<AttributeFile Mv="1" Sv="2">
	<PlatformSign>22359</PlatformSign>
	<RegisteredAttributes>
		<NumberOfRegisteredAttributes>7</NumberOfRegisteredAttributes>
		<Attributes Type="Ebenen">
			<RefID>1</RefID>
			<Layer Idx="1" Name="ARCHICAD Layer"><Name>ARCHICAD Layer</Name><Index>1</Index><ConnectionClassId>1</ConnectionClassId></Layer>
			<Layer Idx="4" Name="Paredes"><Name>Paredes</Name><Index>4</Index><ConnectionClassId>1</ConnectionClassId></Layer>
		</Attributes>
		<Attributes Type="Ebenenkombinationen">
			<RefID>2</RefID>
			<LayerCombination Idx="1" Name="Planta"><Name>Planta</Name><Index>1</Index>
				<LayerIndex>1</LayerIndex><LayerStatus><Hidden>false</Hidden></LayerStatus>
				<LayerIndex>4</LayerIndex><LayerStatus><Hidden>true</Hidden></LayerStatus>
			</LayerCombination>
		</Attributes>
		<Attributes Type="Schraffurtypen">
			<RefID>3</RefID>
			<Fill Idx="2" Name="Betão"><Name>Betão</Name><Index>2</Index><Flags>ScaledFill</Flags></Fill>
		</Attributes>
		<Attributes Type="Oberflächen">
			<RefID>4</RefID>
			<Material Idx="12" Name="Reboco"><OdbObj><OdbRef><guid>G</guid></OdbRef></OdbObj><Name>Reboco</Name><Index>12</Index><FillIndex>2</FillIndex><FillColor>3</FillColor></Material>
		</Attributes>
		<Attributes Type="Baustoffe">
			<RefID>5</RefID>
			<BuildingMaterial Idx="7" Name="Tijolo"><Name>Tijolo</Name><Index>7</Index><CutFill>2</CutFill><CutFillPen>4</CutFillPen></BuildingMaterial>
		</Attributes>
		<Attributes Type="Profile">
			<RefID>6</RefID>
			<Profile Idx="3" Name="Viga"><Name>Viga</Name><Index>3</Index><ProfileType>2</ProfileType>
				<hatchObjectsEntry><UniqueId>A</UniqueId><BuildMatIdx>7</BuildMatIdx><FillIdx>1</FillIdx></hatchObjectsEntry>
				<hatchObjectsEntry><UniqueId>A</UniqueId><BuildMatIdx>7</BuildMatIdx><FillIdx>1</FillIdx></hatchObjectsEntry>
			</Profile>
		</Attributes>
	</RegisteredAttributes>
</AttributeFile>)";

// parsed_once keeps the first text it is given for the whole process, so this has to stay the only
// text passed to it in this program.
const delva::AttributeFile& sample() { return delva::fuzz::parsed_once(kFile); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto revision = delva::json::from_text<delva::AttributeRevision>(
        std::string_view(reinterpret_cast<const char*>(data), size));
    // Bytes that do not read as a revision are an ordinary outcome, not a finding.
    if (!revision.ok()) return 0;
    const delva::AttributeFile& file = sample();
    // The pruned copy is only for validation, whose verdict is dropped: either answer will do as
    // long as it returns.
    const delva::AttributeRevision pruned = delva::prune_attribute_revision(revision.value(), file);
    (void)delva::validate_attribute_revision(pruned, file);
    // Application gets the revision as it was read, neither pruned nor validated, so it has to
    // cope with edits those steps might have removed or refused. Refusing with an error is
    // allowed.
    auto applied = delva::apply_field_edits(revision.value(), file);
    if (!applied.ok()) return 0;
    // Worked out from the original attributes and the same unpruned edits that were applied, so
    // that the moves match the revised file.
    const auto moves = delva::attribute_index_moves(file.attributes, {}, revision.value().edits);
    const delva::RevisedAttributeFile& r = applied.value();
    // The lists run parallel to the attributes, one entry for each. This has to hold before the
    // loop, which uses the attribute's position as an index into revised_paths.
    if (r.origins.size() != r.file.attributes.size() || r.revised_paths.size() != r.file.attributes.size()) __builtin_trap();
    for (std::size_t i = 0; i < r.file.attributes.size(); ++i) {
        // Each raw text is first brought to the revised numbering, then read field by field. The
        // fields are not compared with anything; a crash is what would show here.
        const delva::XmlAttribute& a = r.file.attributes[i];
        (void)delva::read_attribute_fields(a.kind, delva::in_revised_numbering(a.kind, a.raw, r.revised_paths[i], {}, moves), {});
    }
    return 0;
}
