/*
 * Saves, opens and resets the project held in the application state, and connects the menu
 * commands to the host. A save captures the state under one mutation, writes the archive with none
 * open, and records the outcome under a second one. An open does its reading first and needs a
 * mutation only for swapping the contents. Timings and the recent list are updated only after the
 * step they describe has succeeded. The handlers at the end add argument decoding, the default
 * path and the refusal of paths that clash with loaded inputs.
 */
#include "commands/project.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "engine/loaded_inputs.hpp"
#include "host/core/log.hpp"
#include "menu/menu.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/project_file.hpp"
#include "state/recent_projects.hpp"
#include "util/memory.hpp"

namespace delva {

namespace {

// The project's operations and the front end's error lines share one target.
constexpr std::string_view kLogTarget = "delva_lib::commands::project";

// Keeps "not set" apart from "empty": a null pointer becomes no value, while an empty string stays
// an empty string.
std::optional<std::string> optional_text(const std::shared_ptr<const std::string>& p) {
    return p ? std::optional<std::string>(*p) : std::nullopt;
}

}  // namespace

ImportPaths get_import_paths(const AppState& s) {
    auto [original, fresh_side, properties, favorites] = read_together(
        s.original_side.path, s.new_side.path, s.properties_file_path, s.favorites_folder_path);
    return {optional_text(original), optional_text(fresh_side), optional_text(properties), optional_text(favorites)};
}

using Clock = std::chrono::steady_clock;

Status save_project_file(AppState& state, const std::string& path) {
    // Declared outside the block because it is filled under the first mutation, written with none
    // open and consulted again under the second.
    ProjectCapture capture;
    {
        auto m = state.begin_mutation();
        capture = capture_project(state, m);
    }
    // The mutation mutex is free while the archive is built and written: edits go on.
    ProjectTimings timings;
    // A failed write returns here, before the state, the timings or the recent list have been
    // touched.
    DELVA_TRY_VOID(write_project_capture(capture, state.services, path, &timings));
    remember_save_timings(timings);
    {
        auto m = state.begin_mutation();
        // The capture is passed back in because the state may have moved on during the write; it
        // identifies what the file really contains.
        finish_project_save(state, m, capture, path);
        // Must come after the call above, which still reads the capture. The mutation takes the
        // value over, so it is not destroyed as a local of this function.
        m.defer_release_value(std::move(capture));
    }
    add_recent_project(path);
    log::info(kLogTarget, "Projecto guardado: {}", path);
    return {};
}

Status open_project_file(AppState& state, const std::string& path) {
    // Read and checked with no lock held: a failure here has changed nothing.
    ProjectTimings timings;
    auto read = read_project_archive(path, state.services, &timings);
    if (!read.ok()) {
        // A refused project may have taken gigabytes before its reading stopped; the workers'
        // heaps would keep them until the next project otherwise.
        memory::return_free_memory();
        return fail(std::move(read).error());
    }
    ProjectContents contents = std::move(read).value();
    // Starts after the archive has been read, so only the installation is measured here.
    const auto install_start = Clock::now();
    // The project being replaced can hold hundreds of thousands of rows; freeing them would
    // add a good part of the open's time, so its last references leave on a thread of their own.
    auto replaced = std::make_unique<StateSnapshot>();
    {
        // The snapshot has to be taken before the installation and under the same mutation:
        // afterwards the state holds the new contents, and between two mutations an edit could
        // slip in.
        auto m = state.begin_mutation();
        *replaced = snapshot_state(state);
        install_project(state, m, std::move(contents), path);
    }
    // The pointer is moved into the lambda, which makes the thread its sole owner; `mutable` is
    // needed because `reset` changes the captured pointer. Nothing waits for this thread.
    std::thread([old = std::move(replaced)]() mutable { old.reset(); }).detach();
    // Added to what the reading already recorded: a read of 2.0 s and an installation of 0.5 s
    // give a total of 2.5 s.
    timings.total_seconds += std::chrono::duration<double>(Clock::now() - install_start).count();
    remember_open_timings(timings);
    add_recent_project(path);
    log::info(kLogTarget, "Projecto aberto: {}", path);
    return {};
}

}  // namespace delva

namespace delva::commands {

namespace {

constexpr std::string_view kNoProjectPath = "Nenhum ficheiro de projecto definido. Use Guardar Como.";

// For commands with nothing to report: success becomes a null reply, failure carries the status
// text.
CommandResult from_status(const Status& s) {
    if (!s.ok()) return fail(s.error());
    return reply_null();
}

}  // namespace

void register_project_commands(CommandTable& table) {
    table.add("new_project", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        {
            // The inner block ends the mutation before the memory is returned, so other commands
            // need not wait for that step.
            auto m = state.begin_mutation();
            reset_state(state, m);
        }
        // The project's values are gone; the memory they held goes back to the system.
        memory::return_free_memory();
        return reply_null();
    });

    table.add("open_project", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto path, call.path("path"));
        // Held until the handler returns, so it spans both the reading and the installation.
        const auto turn = memory::large_load_turn();
        return from_status(open_project_file(call.app_state(), path));
    });

    table.add("save_project", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto given, call.opt_path("path"));
        AppState& state = call.app_state();
        // A path given by the caller wins over the stored one. With neither, the command fails
        // with a text that points the user to saving under a name.
        std::optional<std::string> path = given ? given : state.project_path.copy();
        if (!path) return fail(std::string(kNoProjectPath));
        // Checked before the save begins, since writing would replace the file at that path.
        DELVA_TRY_VOID(refuse_loaded_input_for_project(state, *path));
        DELVA_TRY_VOID(save_project_file(state, *path));
        // The path is echoed because the caller may have left it out.
        return reply(*path);
    });

    table.add("save_project_as", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto path, call.path("path"));
        DELVA_TRY_VOID(refuse_loaded_input_for_project(call.app_state(), path));
        return from_status(save_project_file(call.app_state(), path));
    });

    table.add("get_project_path", [](CommandCall& call) -> CommandResult {
        return reply(call.app_state().project_path.copy());
    });

    table.add("get_import_paths", [](CommandCall& call) -> CommandResult {
        return reply(get_import_paths(call.app_state()));
    });

    table.add("clear_all_data", [](CommandCall& call) -> CommandResult {
        AppState& state = call.app_state();
        {
            auto m = state.begin_mutation();
            reset_state(state, m);
        }
        memory::return_free_memory();
        // Logged under the export target instead of `kLogTarget`, so a log filter on the project
        // target does not show this line.
        log::info("delva_lib::commands::export", "Todos os dados foram limpos");
        return reply_null();
    });

    table.add("has_unsaved_changes", [](CommandCall& call) -> CommandResult {
        return reply(is_dirty(call.app_state()));
    });
}

// These handlers work on the host's menu and leave the application state alone. Optional texts are
// passed on as given, absent ones included, and the menu functions decide what absence means.
void register_menu_commands(CommandTable& table) {
    table.add("rebuild_menu", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto locale, call.opt_arg<std::string>("locale"));
        return from_status(menu::install_menu(call.host(), std::move(locale)));
    });

    table.add("set_edit_menu", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto undo, call.opt_arg<std::string>("undo"));
        DELVA_TRY(auto redo, call.opt_arg<std::string>("redo"));
        return from_status(menu::update_undo_redo_items(call.host(), std::move(undo), std::move(redo)));
    });

    table.add("set_help_menu", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto visible, call.arg<bool>("visible"));
        return from_status(menu::set_help_visible(call.host(), visible));
    });

    table.add("set_sidebar_menu", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(auto visible, call.arg<bool>("visible"));
        return from_status(menu::set_sidebar_visible(call.host(), visible));
    });
}

}  // namespace delva::commands
