#pragma once

// Folders exported from Archicad's favourites: the parameter files (one per favourite, in the
// folder's "AddPars" subfolder or in the folder itself), the favourites lists that give them
// their display names, and the names read from the file names. Read without DTD processing
// or entity expansion; every file through read_regular_file with a size limit, so a pipe or
// a device in the folder is skipped instead of blocking the scan.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/favorite.hpp"
#include "util/result.hpp"

namespace delva {

// The largest favourite file read; the exports are a few kilobytes each.
inline constexpr std::uint64_t kMaxFavoriteFileBytes = std::uint64_t{64} << 20;

// Parameters whose name begins with "gs_", "ac_" or "AC_", or whose type is "Title": never
// counted, never matched.
bool is_special_parameter(std::string_view name, std::string_view type);

// "true" ignoring ASCII case.
bool is_true_text(std::string_view text);

// The library object's name in a file name's last part: "Door_12" and "Door.gsm_3" give
// "Door"; digits before ".gsm" stay ("Door_12.gsm" gives "Door_12").
std::string clean_object_name(std::string_view text);

// The parameters of a parameter file, in document order: "Erro ao ler ficheiro AddPars {}: {}"
// when it cannot be read as UTF-8 text, "Erro ao fazer parse do AddPars: {}" when it is not
// well-formed (a character reference to a character XML does not allow included).
Result<std::vector<FavoriteParameter>, AppError> parse_add_pars_text(std::string_view text);
Result<std::vector<FavoriteParameter>, AppError> parse_add_pars(const std::filesystem::path& path);

// A parameter file with the favourite's and the object's names taken from its file name.
Result<ParsedFavorite, AppError> parse_favorite_file(const std::filesystem::path& path);

// The scan's entry for one parameter file.
Result<FavoriteFile, AppError> scan_favorite_file(const std::filesystem::path& path);

// File name (NFC) to display name, from the favourites lists of the text given.
void read_favorite_names_text(std::string_view text, std::map<std::string, std::string>& names);
// The same from every list file of the folder, in listing order.
std::map<std::string, std::string> read_favorite_names(const std::filesystem::path& folder);

// Every file a scan of the folder reads: the favourites lists beside an "AddPars" folder and
// the parameter files in it, or the folder's own XML files when it has none. Links that lead out
// of their folder are left out, as the scan leaves them.
std::vector<std::filesystem::path> favorites_folder_files(const std::filesystem::path& folder);

// The parameter files of a favourites folder, sorted by display name ignoring case.
// "Ficheiro não encontrado: {}" when the folder is not there; the parsing kind's
// "Erro ao ler pasta {}: {}" when it cannot be listed.
Result<std::vector<FavoriteFile>, AppError> scan_favorites_folder(const std::string& folder_path);

// Unicode composition (NFC); text that is not valid UTF-8 is returned as it is.
std::string compose_nfc(std::string_view text);

}  // namespace delva
