#pragma once

// The attribute export: the new attribute file with the revisions applied, written as one
// Attribute Manager XML document that Archicad imports by index, with the pens of every pen
// table in their grid positions, references renumbered after the attributes they name, the
// parameter files the document names copied beside it and the zone stamps the user chose.
//
// The export never re-serialises an attribute: each one is written as its raw text with only
// the changed values replaced, so an attribute the revision does not touch is written byte for
// byte as loaded. Numbers the revision itself wrote (field edits, created attributes' fields,
// layers added to combinations) are already in the revised numbering and are left as they
// are; every number copied from the file is translated through the revision's moves.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/attribute_revision.hpp"
#include "engine/index_moves.hpp"
#include "models/export_plan.hpp"
#include "models/revision.hpp"
#include "parsers/attribute_file.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

// One attribute as it goes into the document.
struct ExportedAttribute {
    AttributeKind kind;
    std::uint32_t index = 0;
    std::string text;

    bool operator==(const ExportedAttribute&) const = default;
};

// What the revision moves, against the file as loaded: the pen-grid positions, and per kind the
// attribute indices (kinds without moves are absent).
struct ExportMoves {
    IndexMoves pens;
    std::map<AttributeKind, IndexMoves> kinds;

    bool present() const { return !pens.empty() || !kinds.empty(); }
};

// Per kind, the indices the revised file's attributes carry.
using RevisedIndices = std::unordered_map<AttributeKind, std::unordered_set<std::uint32_t>>;

// The document: declaration, root, the registered groups of the file as loaded (each with the
// exported attributes of its kinds, in export order) and the folders listing them by index.
// Lines end with a line feed, one tab per level; attribute texts are inserted unchanged.
std::string write_attribute_document(const XmlHeader& header, const std::vector<XmlGroup>& groups,
                                     const std::vector<ExportedAttribute>& attributes);

// The replacement for one child of a pen written at grid `position`: its `Index`, the edited
// colour, width and description, and a `Name` of the form "Pen12" or "Pen 12" renumbered.
// `names` are the element names below the `Pen` element.
std::optional<std::string> pen_field_text(std::uint32_t position, const PenEdit* edit,
                                          std::span<const std::string_view> names, std::string_view text);

// A pen table's text with its pens in grid order, each numbered by its position and carrying
// the user's edits; pens no position shows are dropped. `table` is the table's index in the
// file as loaded. A text without a `Pens` element holding pens comes back unchanged.
std::string rewrite_pen_table(std::string_view text, std::uint32_t table, const PenRevision& revision);

// The attribute whose text a reference rewrite walks, as the revised file has it.
struct ReferringAttribute {
    AttributeKind kind;
    std::uint32_t index = 0;
    std::string_view name;
};

// The replacement for one reference field: the pen position or attribute index it names,
// translated through the moves. A reference to an attribute that the revised file lacks adds
// a warning. `written_by_revision` says the value is already in the revised numbering.
std::optional<std::string> reference_field_text(const ReferringAttribute& attribute,
                                                std::span<const std::string_view> names, std::string_view text,
                                                bool written_by_revision, const ExportMoves& moves,
                                                const RevisedIndices& indices, std::vector<std::string>& warnings);

struct ReferenceRewrite {
    std::string text;
    std::vector<std::string> warnings;
};

// The reference rewrite of one attribute's text; `written` are the paths the revision wrote.
ReferenceRewrite rewrite_references(std::string_view text, const ReferringAttribute& attribute,
                                    const RevisedPaths& written, const ExportMoves& moves,
                                    const RevisedIndices& indices);

struct ExportedDocument {
    std::string text;
    AttributeExportPlan plan;  // without zone stamps
};

// The whole export of the new file under both revisions, pure. Failures: a file without raw
// texts, a revision that cannot be applied, nothing to export with scope "changes".
Result<ExportedDocument> export_attribute_file(const AttributeFile& file, const PenRevision& pens,
                                               const AttributeRevision& revision, ExportScope scope);

// --- Parameter files and zone stamps --------------------------------------------------------

// A "/"-separated path of plain names: no root, no drive or other prefix, no empty, "." or
// ".." component. Only such paths are ever joined to a folder.
bool is_usable_location(std::string_view location);

// The usable locations (backslashes made "/") of every `Location` element, wherever it stands
// (as the zone-stamp rows find theirs), sorted component by component and each once.
std::vector<std::string> referenced_locations(std::string_view document);

// The trimmed, decoded text of the first `<name>` … `</name>` in `text`.
std::optional<std::string> child_element_text(std::string_view text, std::string_view element);

// The zone files ("Zone - {label}.xml") of the folder "AddPars" inside `source_folder`, by
// label lower-cased; a file whose links lead out of `source_folder` is none.
std::vector<ZoneStampCandidate> zone_addpars_entries(const std::optional<std::filesystem::path>& source_folder);

// The lower-cased runs of letters and digits of a text.
std::unordered_set<std::string> word_set(std::string_view text);

// The candidate to suggest for a zone category: one whose label ends with " - " and the stamp
// name (without ".gsm") first, then the most words shared with the category's name, then the
// earlier one. None only without candidates.
std::optional<std::string> zone_stamp_candidate_rows(const std::vector<ZoneStampCandidate>& candidates,
                                                     std::string_view name, const std::optional<std::string>& stamp);

// The zone categories of the document whose stamp file is not beside the source, one row per
// missing file.
std::vector<ZoneStampPlan> read_zone_stamps(std::string_view document, const std::optional<std::string>& source_path);

// The warning for parameter files the document names that are neither beside the source nor
// chosen as zone stamps.
std::optional<std::string> missing_files_warning(std::string_view document, const std::optional<std::string>& source_path,
                                                 const std::vector<ZoneStampPlan>& rows);

using ZoneStampChoices = std::map<std::string, std::string>;  // a row's file -> the chosen file

// Every row given a usable choice of an existing file inside the source's folder. A choice
// whose links lead out of the folder is refused by name ("Erro ao copiar {}: o selo escolhido
// fica fora …").
Status check_zone_stamp_choices(const std::vector<ZoneStampPlan>& rows, const ZoneStampChoices& choices,
                                const std::optional<std::string>& source_path);

// Copies the files the document names, and the chosen zone stamps under the names the document
// gives them, from inside the source's folder to beside `target`. Copies all or none: the first
// failure ends the copying with nothing replaced.
Status copy_parameter_files(std::string_view document, const std::optional<std::string>& source_path,
                            const std::filesystem::path& target, const ZoneStampChoices& choices);

// --- On the state ---------------------------------------------------------------------------

struct ExportRun {
    std::string document;
    AttributeExportPlan plan;  // complete, with zone stamps and the missing-files warning
    std::optional<std::string> source_path;
    std::optional<std::string> original_path;
};

// The export of the state's new file, revisions and source path, read as one moment. Reads the
// file system beside the source; writes nothing, holds no lock while it lists files.
Result<ExportRun> run_attribute_export(const AppState& state, ExportScope scope);

// The export written to `path` with its parameter files beside it, all of it or nothing: every
// check comes before anything is replaced (a target or a copy that is a file the program
// loaded, zone stamps without a usable choice, a symbolic link or a non-file on a copy's way
// below the folder of `path`), and the document and the copies are renamed together under a
// journal in that folder, which the next export there first rolls forward. The folder of
// `path` is opened once and everything is written through it, never through a link below it,
// also one put there after the check. From before its first temporary file until the last is
// renamed or removed the export keeps a record in pending_writes_folder(), for
// finish_interrupted_exports(). Once the journal is whole the export is decided: a rename that
// fails then leaves the journal and the record to complete it, and the answer says so
// (files::interrupted_commit_text). An earlier export into the folder that cannot be completed
// now (or another account's that only that account may complete) stops this one before it
// writes anything, and the answer says whose it is and who completes it. The export holds the
// folder's lock throughout, which every process sees: another export into that folder waits
// for it up to files::folder_lock_wait(), then refuses.
Result<AttributeExportPlan> write_attribute_export(const AppState& state, const std::filesystem::path& path,
                                                   ExportScope scope, const ZoneStampChoices& choices);

// Completes the writes a kill or a failure interrupted, as their records say: each export
// lands whole, or (killed before its journal was written) leaves the old export whole, and no
// temporary file of any of them stays, a save's neither. A journal that can no longer be
// followed is set aside, and the log says so. Run at start-up, before any command. Failure:
// the first one's text; what could not be completed or removed stays for the next start.
Status finish_interrupted_exports();

}  // namespace delva
