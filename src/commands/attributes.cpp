/*
 * Answers the attribute commands from the two sides kept in AppState, the original and the new.
 * Queries take the shared pointer to a side's current list or file and build their answer from
 * that. Commands that change the state call begin_mutation() first and pass the guard on to the
 * function that does the work. Loading a file and choosing a pen table both answer with an import
 * report, written by reply_report().
 */
#include "commands/attributes.hpp"

#include <set>
#include <vector>

#include "engine/attribute_load.hpp"
#include "models/pen_table_info.hpp"
#include "state/app_state.hpp"
#include "util/memory.hpp"

namespace delva {

namespace {

// A side with no file gives an empty list, and a side with no chosen pen table gives rows that are
// all unselected. The pens themselves stay behind: each row carries just their number.
std::vector<PenTableInfo> pen_tables_of(const AppState& s, AttributeSide side) {
    const std::optional<std::uint32_t> selected = s.side(side).pen_table.copy();
    const std::shared_ptr<const AttributeFile> file = s.side(side).file.get();
    std::vector<PenTableInfo> out;
    if (!file) return out;
    out.reserve(file->pen_tables.size());
    for (const XmlPenTable& t : file->pen_tables) {
        out.push_back(PenTableInfo{t.index, t.name, t.pens.size(), selected && *selected == t.index});
    }
    return out;
}

// Scans the whole list and copies the matches, which keep the list's order; an unknown type gives
// an empty list. The comparison is exact, case included.
std::vector<Attribute> rows_of_type(const AppState& s, AttributeSide side, const std::string& type) {
    const auto list = s.side(side).attributes.get();
    std::vector<Attribute> out;
    for (const Attribute& a : *list) {
        if (a.type == type) out.push_back(a);
    }
    return out;
}

std::vector<std::string> attribute_types(const AppState& s) {
    auto [original, fresh] = read_together(s.original_side.attributes, s.new_side.attributes);
    // The set merges types found on both sides and hands them back in byte order, whatever order
    // the files had.
    std::set<std::string> types;
    for (const Attribute& a : *original) types.insert(a.type);
    for (const Attribute& a : *fresh) types.insert(a.type);
    return {types.begin(), types.end()};
}

}  // namespace

// A file that fails to read returns before begin_mutation(), so the state stays as it was and no
// other mutation has waited for the parsing.
Result<ImportReport, std::string> load_attributes(AppState& s, const std::string& path, AttributeSide side) {
    DELVA_TRY(std::shared_ptr<const AttributeFile> file, read_attribute_xml_file(path));
    auto m = s.begin_mutation();
    return install_loaded_attributes(s, m, std::move(file), path, side);
}

}  // namespace delva

namespace delva::commands {

namespace {

// A first load's report names every row of the library as added: its answer is written into
// room made for it at once (from the sizes of its texts and what JSON puts around each),
// instead of growing by doubling and holding its earlier copies on the way.
CommandResult reply_report(const ImportReport& r) {
    // An estimate, as characters that JSON escapes take more room than size() counts. 512 covers
    // the report's fixed parts.
    std::size_t room = 512;
    auto texts = [&room](const std::vector<std::string>& list) {
        // Two quotes and a comma: a type of 5 characters counts as 8.
        for (const std::string& t : list) room += t.size() + 3;
    };
    texts(r.types);
    texts(r.orphaned_value_mapping_types);
    for (const std::vector<AttributeSummary>* list : {&r.added, &r.removed}) {
        // 40 stands for the keys and punctuation of one row: texts of 5, 2 and 5 characters count
        // as 52.
        for (const AttributeSummary& s : *list) room += s.type.size() + s.index.size() + s.description.size() + 40;
    }
    for (const AttributeChange& c : r.changed) {
        room += c.type.size() + c.index.size() + c.old_description.size() + c.new_description.size() + 96;
    }
    return json::to_compact(r, room);
}

}  // namespace

void register_attribute_commands(CommandTable& table) {
    table.add("get_pen_tables", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        return reply(pen_tables_of(call.app_state(), side_of(is_original)));
    });

    table.add("get_attributes_count", [](CommandCall& call) -> CommandResult {
        const AppState& s = call.app_state();
        const std::uint64_t original = s.original_side.attributes.get()->size();
        const std::uint64_t fresh = s.new_side.attributes.get()->size();
        // The caller tells the two counts apart by position alone: original first, then new.
        return reply(std::vector<std::uint64_t>{original, fresh});
    });

    table.add("get_attributes_by_type", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string type, call.arg<std::string>("attrType"));
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        return reply(rows_of_type(call.app_state(), side_of(is_original), type));
    });

    table.add("get_original_attributes", [](CommandCall& call) -> CommandResult {
        // Passes on the stored list's pointer, so a caller that takes pieces is served without a
        // copy of the list.
        return reply_stored(call, call.app_state().original_side.attributes.get());
    });

    table.add("get_new_attributes", [](CommandCall& call) -> CommandResult {
        return reply_stored(call, call.app_state().new_side.attributes.get());
    });

    table.add("get_attribute_types", [](CommandCall& call) -> CommandResult {
        return reply(attribute_types(call.app_state()));
    });

    table.add("get_attribute_file", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        const auto file = call.app_state().side(side_of(is_original)).file.get();
        // Null tells a side without a file from one whose file is empty.
        if (!file) return reply_null();
        return reply(attribute_file_without_raw(*file));
    });

    table.add("clear_attributes", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        // The guard must exist before the call that takes it, and it lasts until the lambda
        // returns.
        auto m = state.begin_mutation();
        clear_attributes(state, m);
        return reply_null();
    });

    table.add("load_attributes", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("path"));
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        // Taken after the arguments are checked, so a malformed call never queues, and before the
        // load, so that reading the file falls within the turn.
        auto turn = memory::large_load_turn();
        DELVA_TRY(ImportReport report, load_attributes(call.app_state(), path, side_of(is_original)));
        turn.unlock();  // the next large load need not wait for this answer's text
        return reply_report(report);
    });

    table.add("select_pen_table", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        DELVA_TRY(std::uint32_t index, call.arg<std::uint32_t>("index"));
        AppState& state = call.app_state();
        auto m = state.begin_mutation();
        // An index the engine refuses comes back as the command's failure text, without a report.
        DELVA_TRY(ImportReport report, select_pen_table(state, m, side_of(is_original), index));
        return reply_report(report);
    });

    table.add("restart_from_attributes", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        auto m = state.begin_mutation();
        restart_from_attributes(state, m);
        return reply_null();
    });
}

}  // namespace delva::commands
