#include "engine/loaded_inputs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/export_detail.hpp"
#include "parsers/favorite_files.hpp"
#include "state/app_state.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

void LoadedInputs::add(const fs::path& path) {
    if (path.empty()) return;
    if (auto id = files::file_id(path)) files_.emplace_back(*id, path.string());
}

LoadedInputs LoadedInputs::chosen(const AppState& state) {
    LoadedInputs out;
    auto add_recorded = [&out](const std::shared_ptr<const std::string>& path) {
        if (path) out.add(*path);
    };
    add_recorded(state.original_side.path.get());
    add_recorded(state.new_side.path.get());
    add_recorded(state.properties_file_path.get());
    if (const auto favorites = state.applied_favorites.get()) {
        for (const std::string& f : *favorites) out.add(f);
    }
    return out;
}

LoadedInputs LoadedInputs::of(const AppState& state) {
    LoadedInputs out = chosen(state);
    if (const auto project = state.project_path.get()) out.add(*project);
    if (auto folder = state.favorites_folder_path.get(); folder && !folder->empty()) {
        for (const fs::path& f : favorites_folder_files(*folder)) out.add(f);
    }

    const auto source = state.new_side.path.get();
    const std::optional<fs::path> source_folder =
        source_folder_of(source ? std::optional<std::string>(*source) : std::nullopt);
    if (const auto file = state.new_side.file.get(); file && source_folder) {
        std::vector<std::string> locations;
        for (const XmlAttribute& a : file->attributes) add_locations(a.raw, locations);
        for (const std::string& location : sorted_locations(std::move(locations))) out.add(*source_folder / location);
        for (const ZoneStampCandidate& c : zone_addpars_entries(source_folder)) out.add(*source_folder / c.file);
    }
    return out;
}

Status LoadedInputs::refuse(const fs::path& output) const {
    const std::optional<files::FileId> id = files::file_id(output);
    if (!id) return {};
    auto it = std::find_if(files_.begin(), files_.end(), [&id](const auto& f) { return f.first == *id; });
    if (it == files_.end()) return {};
    return fail(fmt::format("O destino {} é o ficheiro carregado {}: escolha outro ficheiro", output.string(), it->second));
}

Status refuse_loaded_input(const AppState& state, const fs::path& output) {
    // A new file cannot be an input: the inputs are listed only for a file that is there.
    if (!files::file_id(output)) return {};
    return LoadedInputs::of(state).refuse(output);
}

Status refuse_loaded_input_for_project(const AppState& state, const fs::path& output) {
    // Most saves go to a new file or to the project's own. A new file cannot be an input. The
    // project's own is the one input the project may be written onto, and can be another only
    // if the user chose that file under its name, never a parameter file or a favourite listed
    // from a folder, so the library's inputs need not be listed for it.
    const std::optional<files::FileId> target = files::file_id(output);
    if (!target) return {};
    if (const auto project = state.project_path.get(); project && files::file_id(*project) == target) {
        return LoadedInputs::chosen(state).refuse(output);
    }
    return LoadedInputs::of(state).refuse(output);
}

}  // namespace delva
