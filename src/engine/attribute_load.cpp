#include "engine/attribute_load.hpp"

#include <fmt/format.h>

#include "engine/attribute_revision.hpp"
#include "engine/consistency.hpp"
#include "engine/reload_follow_up.hpp"
#include "engine/type_mappings.hpp"
#include "host/core/log.hpp"
#include "host/core/host.hpp"
#include "models/json.hpp"
#include "parsers/attribute_xml.hpp"
#include "parsers/xml_reader.hpp"
#include "state/history.hpp"
#include "util/files.hpp"

namespace delva {

namespace {

constexpr std::string_view kLogTarget = "delva_lib::commands::attributes";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kTxtRefused =
    "Formato não suportado: exporte todos os atributos em XML pelo Gestor de Atributos do ArchiCAD (os ficheiros TXT "
    "deixaram de ser aceites)";

}  // namespace

Result<std::shared_ptr<const AttributeFile>, std::string> read_attribute_xml_file(const std::string& path) {
    // Only a regular file: a named pipe would block the load until something writes to it,
    // and a device such as /dev/zero would never end.
    const unsigned workers = host::default_worker_count();
    auto read = files::read_regular_file(path, kMaxAttributeFileBytes, workers);
    if (!read.ok()) return fail(fmt::format("Erro ao ler {}: {}", path, read.error()));
    // One pass in shares over the whole file for both its UTF-8 and its characters. Invalid
    // UTF-8 anywhere refuses the file as such; a character XML forbids is left to the reader,
    // which names it where it stands, after any fault that comes before it.
    const std::string_view bytes = *read;
    const std::size_t fault = xml::first_invalid_xml_text(bytes, workers);
    const bool forbidden_char = fault < bytes.size() && xml::forbidden_char_at(bytes, fault).has_value();
    if (fault < bytes.size() &&
        (!forbidden_char || xml::first_invalid_utf8(bytes.substr(fault), workers) != bytes.size() - fault)) {
        return fail(fmt::format("Erro ao ler {}: {}", path, kNotUtf8));
    }
    auto buffer = std::make_shared<const std::string>(std::move(read).value());

    std::string_view text = *buffer;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    // Only white space goes on to the reader, which names an empty file as such.
    const std::string_view content = xml::trim(text);
    if (!content.empty() && content.front() != '<') return fail(std::string(kTxtRefused));

    // The reader skips the byte-order mark itself and keeps the raw texts as slices of this
    // very buffer, so the file's bytes are held once.
    AttributeXmlOptions options;
    options.workers = workers;
    options.text_checked = !forbidden_char;
    auto parsed = parse_attribute_xml(buffer, options);
    if (!parsed.ok()) return fail(parsed.error().message());
    return std::make_shared<const AttributeFile>(std::move(parsed).value());
}

ImportReport install_loaded_attributes(AppState& s, Mutation& m, std::shared_ptr<const AttributeFile> file,
                                       const std::string& path, AttributeSide side) {
    std::optional<ReloadFollowUp> follow;
    if (side == AttributeSide::New && s.new_side.file.get()) follow = follow_reloaded_attribute_file(s, m, *file);
    std::vector<Attribute> rows = install_attribute_file(s, m, std::move(file), side);
    ImportReport report = post_load_report(s, m, std::move(rows), side);
    if (follow) follow_index_remap(s, m, *follow, report);
    regenerate_type_mappings_after_load(s, m);
    s.side(side).path.set(m, path);
    return report;
}

Result<ImportReport, std::string> select_pen_table(AppState& s, Mutation& m, AttributeSide side, std::uint32_t index) {
    std::shared_ptr<const AttributeFile> file = s.side(side).file.get();
    if (!file) return fail("Não há XML de atributos carregado deste lado");
    if (!has_pen_table(*file, index)) return fail(fmt::format("Tabela de canetas {} não existe no XML", index));

    std::shared_ptr<const AttributeFile> shown = side == AttributeSide::New ? revised_new_file(s, file) : file;
    std::vector<Attribute> rows = pen_rows_from_file(*shown, index);
    s.side(side).pen_table.set(m, std::make_shared<const std::uint32_t>(index));
    return post_load_report(s, m, std::move(rows), side);
}

void restart_from_attributes(AppState& s, Mutation& m) {
    s.pen_revision.set(m, PenRevision{});
    s.attribute_revision.set(m, AttributeRevision{});
    refresh_new_attribute_list(s, m);
    s.value_mappings.set(m, std::vector<ValueMapping>{});
    s.granular_replacements.set(m, std::vector<GranularReplacement>{});
    s.applied_favorites.set(m, std::vector<std::string>{});
    s.processing_stats.set(m, Part<ProcessingStats>::Ptr());
    mark_dirty(s, m);
}

void clear_attributes(AppState& s, Mutation& m) {
    // One step, so that no reader sees the lists emptied while the files are still there.
    install_together(m,
                     assign(s.original_side.attributes, std::make_shared<const std::vector<Attribute>>()),
                     assign(s.new_side.attributes, std::make_shared<const std::vector<Attribute>>()),
                     assign(s.original_side.file, Part<AttributeFile>::Ptr()),
                     assign(s.new_side.file, Part<AttributeFile>::Ptr()),
                     assign(s.original_side.pen_table, Part<std::uint32_t>::Ptr()),
                     assign(s.new_side.pen_table, Part<std::uint32_t>::Ptr()),
                     assign(s.pen_revision, std::make_shared<const PenRevision>()),
                     assign(s.attribute_revision, std::make_shared<const AttributeRevision>()));
}

std::vector<Attribute> build_side_list(const AppState& s, AttributeSide side,
                                       const std::shared_ptr<const AttributeFile>& file,
                                       std::optional<std::uint32_t> pen_table) {
    if (side == AttributeSide::Original) return attribute_list_from_file(*file, pen_table);
    // The stored new file stays as read; the list shows it with the user's revisions.
    std::shared_ptr<const AttributeFile> revised = revised_new_file(s, file);
    return attribute_list_from_file(*revised, pen_table);
}

std::vector<Attribute> install_attribute_file(AppState& s, Mutation& m, std::shared_ptr<const AttributeFile> file,
                                              AttributeSide side) {
    const std::optional<std::uint32_t> choice = choose_pen_table(*file, s.side(side).pen_table.copy());
    std::vector<Attribute> rows = build_side_list(s, side, file, choice);
    s.side(side).pen_table.set(m, choice ? std::make_shared<const std::uint32_t>(*choice) : nullptr);
    s.side(side).file.set(m, std::move(file));
    return rows;
}

ImportReport post_load_report(AppState& s, Mutation& m, std::vector<Attribute> rows, AttributeSide side) {
    auto& list = s.side(side).attributes;
    // Writers are serialised by the mutation mutex, so the list read here is the one merged.
    std::shared_ptr<const std::vector<Attribute>> stored = list.get();
    ImportReport report = compare_attribute_lists(*stored, rows);
    list.set(m, merge_attribute_list(*stored, std::move(rows)));
    mark_dirty(s, m);

    ConsistencyReport orphans = find_orphans(s);
    report.orphaned_value_mapping_types = orphans.orphaned_value_mapping_types;
    report.orphaned_granular_count = orphans.orphaned_granular_count;
    if (!orphans.is_consistent) {
        log::warn(kLogTarget,
                  "Pós-carregamento de atributos: estado inconsistente — {} substituições granulares órfãs, {} tipos de "
                  "mapeamento órfãos",
                  orphans.orphaned_granular_count, orphans.orphaned_value_mapping_types.size());
    }
    return report;
}

void regenerate_type_mappings_after_load(AppState& s, Mutation& m) {
    auto [properties, mappings] = read_together(s.properties, s.type_mappings);
    if (properties->empty()) return;
    s.type_mappings.set(m, refresh_type_mappings(*properties, *mappings));
}

void refresh_new_attribute_list(AppState& s, Mutation& m) {
    std::shared_ptr<const AttributeFile> file = s.new_side.file.get();
    if (!file) return;
    std::vector<Attribute> rows = build_side_list(s, AttributeSide::New, file, s.new_side.pen_table.copy());
    std::shared_ptr<const std::vector<Attribute>> stored = s.new_side.attributes.get();
    s.new_side.attributes.set(m, merge_attribute_list(*stored, std::move(rows)));
}

}  // namespace delva
