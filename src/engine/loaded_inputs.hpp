#pragma once

// The files the program has read as inputs and may read again: the attribute XMLs and the
// properties file as recorded at their import, the parameter files beside the new attribute
// XML that its attributes name (zone files included), the favourites' files, and the open
// project file. No output (an exported document or its copies, processed properties, a
// project, a replacements file) is ever written onto one of them: the office would lose the
// file the work came from. The one exception is the project itself, saved onto its own file.
//
// Compared by device and inode, links followed, so another name for the same file (a link,
// a hard link, "a/../b") is the same file.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/files.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;

class LoadedInputs {
public:
    // Read from the state as it is now, the open project file included; files that are not
    // there are left out.
    static LoadedInputs of(const AppState& state);
    // Only the files the user chose (the three loaded files and the applied favourites), not
    // those listed from the folders beside them nor the project: what the project's own file
    // could be when the project is saved onto it.
    static LoadedInputs chosen(const AppState& state);

    // "O destino {} é o ficheiro carregado {}: escolha outro ficheiro" when `output` leads to
    // one of them (the second path as the program recorded it); success otherwise, also when
    // nothing is at `output` yet.
    Status refuse(const std::filesystem::path& output) const;

private:
    void add(const std::filesystem::path& path);

    std::vector<std::pair<files::FileId, std::string>> files_;
};

// LoadedInputs::of(state).refuse(output): for every output but the project, the open project
// file among the inputs.
Status refuse_loaded_input(const AppState& state, const std::filesystem::path& output);

// The same for the project's save: onto the open project file itself (under any of its names)
// only the chosen files are checked, so that the project is saved where it was opened.
Status refuse_loaded_input_for_project(const AppState& state, const std::filesystem::path& output);

}  // namespace delva
