#include "commands/project.hpp"

#include "host/core/log.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/project_file.hpp"

namespace delva {

namespace {

std::optional<std::string> optional_text(const std::shared_ptr<const std::string>& p) {
    return p ? std::optional<std::string>(*p) : std::nullopt;
}

}  // namespace

ImportPaths get_import_paths(const AppState& s) {
    auto [original, fresh_side, properties, favorites] = read_together(
        s.original_attributes_path, s.new_attributes_path, s.properties_file_path, s.favorites_folder_path);
    return {optional_text(original), optional_text(fresh_side), optional_text(properties), optional_text(favorites)};
}

}  // namespace delva

namespace delva::commands {

namespace {

constexpr std::string_view kNoProjectPath = "Nenhum ficheiro de projecto definido. Use Guardar Como.";

CommandResult from_status(const Status& s) {
    if (!s.ok()) return fail(s.error());
    return answer_null();
}

}  // namespace

void register_project_commands(CommandTable& table) {
    table.add("new_project", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        auto m = state.begin_mutation();
        reset_state(state, m);
        return answer_null();
    });

    table.add("open_project", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto path, call.path("path"));
        return from_status(open_project_file(call.app_state(), path));
    });

    table.add("save_project", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto given, call.opt_path("path"));
        AppState& state = call.app_state();
        std::optional<std::string> path = given ? given : state.project_path.copy();
        if (!path) return fail(std::string(kNoProjectPath));
        DELVA_TRY_VOID(save_project_file(state, *path));
        return answer(*path);
    });

    table.add("save_project_as", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto path, call.path("path"));
        return from_status(save_project_file(call.app_state(), path));
    });

    table.add("get_project_path", [](CommandCall& call) -> CommandResult {
        return answer(call.app_state().project_path.copy());
    });

    table.add("get_import_paths", [](CommandCall& call) -> CommandResult {
        return answer(get_import_paths(call.app_state()));
    });

    table.add("clear_all_data", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        {
            auto m = state.begin_mutation();
            reset_state(state, m);
        }
        log::info("delva_lib::commands::export", "Todos os dados foram limpos");
        return answer_null();
    });

    table.add("has_unsaved_changes", [](CommandCall& call) -> CommandResult {
        return answer(is_dirty(call.app_state()));
    });
}

}  // namespace delva::commands
