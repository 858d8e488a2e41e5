#include "commands/attributes.hpp"

#include <set>
#include <vector>

#include "engine/attribute_load.hpp"
#include "state/app_state.hpp"

namespace delva {

namespace {

std::vector<PenTableInfo> pen_tables_of(const AppState& s, AttributeSide side) {
    const std::optional<std::uint32_t> selected = pen_table_part(s, side).copy();
    const std::shared_ptr<const AttributeFile> file = attribute_file_part(s, side).get();
    std::vector<PenTableInfo> out;
    if (!file) return out;
    out.reserve(file->pen_tables.size());
    for (const XmlPenTable& t : file->pen_tables) {
        out.push_back(PenTableInfo{t.index, t.name, t.pens.size(), selected && *selected == t.index});
    }
    return out;
}

std::vector<Attribute> rows_of_type(const AppState& s, AttributeSide side, const std::string& type) {
    const auto list = attribute_list_part(s, side).get();
    std::vector<Attribute> out;
    for (const Attribute& a : *list) {
        if (a.type == type) out.push_back(a);
    }
    return out;
}

std::vector<std::string> attribute_types(const AppState& s) {
    auto [original, fresh] = read_together(s.original_attributes, s.new_attributes);
    std::set<std::string> types;
    for (const Attribute& a : *original) types.insert(a.type);
    for (const Attribute& a : *fresh) types.insert(a.type);
    return {types.begin(), types.end()};
}

}  // namespace

}  // namespace delva

namespace delva::commands {

void register_attribute_commands(CommandTable& table) {
    table.add("get_pen_tables", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        return answer(pen_tables_of(call.app_state(), side_of(is_original)));
    });

    table.add("get_attributes_count", [](CommandCall& call) -> CommandResult {
        const AppState& s = call.app_state();
        const std::uint64_t original = s.original_attributes.get()->size();
        const std::uint64_t fresh = s.new_attributes.get()->size();
        return answer(std::vector<std::uint64_t>{original, fresh});
    });

    table.add("get_attributes_by_type", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string type, call.arg<std::string>("attrType"));
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        return answer(rows_of_type(call.app_state(), side_of(is_original), type));
    });

    table.add("get_original_attributes", [](CommandCall& call) -> CommandResult {
        return answer(*call.app_state().original_attributes.get());
    });

    table.add("get_new_attributes", [](CommandCall& call) -> CommandResult {
        return answer(*call.app_state().new_attributes.get());
    });

    table.add("get_attribute_types", [](CommandCall& call) -> CommandResult {
        return answer(attribute_types(call.app_state()));
    });

    table.add("get_attribute_file", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        const auto file = attribute_file_part(call.app_state(), side_of(is_original)).get();
        if (!file) return answer_null();
        return answer(attribute_file_without_raw(*file));
    });

    table.add("clear_attributes", [](CommandCall& call) -> CommandResult {
        clear_attributes(call.app_state());
        return answer_null();
    });

    table.add("load_attributes", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("path"));
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        DELVA_TRY(ImportReport report, load_attributes(call.app_state(), path, side_of(is_original)));
        return answer(report);
    });

    table.add("select_pen_table", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool is_original, call.arg<bool>("isOriginal"));
        DELVA_TRY(std::uint32_t index, call.arg<std::uint32_t>("index"));
        DELVA_TRY(ImportReport report, select_pen_table(call.app_state(), side_of(is_original), index));
        return answer(report);
    });

    table.add("restart_from_attributes", [](CommandCall& call) -> CommandResult {
        restart_from_attributes(call.app_state());
        return answer_null();
    });
}

}  // namespace delva::commands
