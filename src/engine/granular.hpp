#pragma once

// The list of granular replacements: the one way entries are added (the upsert), and the
// user's replacements file (a bare JSON array, indented).

#include <cstdint>
#include <string>
#include <vector>

#include "models/replacement.hpp"
#include "util/result.hpp"

namespace delva {

// The largest replacements file a load reads.
inline constexpr std::uint64_t kMaxReplacementsFileBytes = std::uint64_t{1} << 30;

// As if each new entry in turn removed the entries of its meaning, property type and source
// and was then appended: the survivors of the list keep their order, followed by the new
// entries whose key no later new entry repeats. One pass over each list.
void upsert_granular_replacements(std::vector<GranularReplacement>& list, std::vector<GranularReplacement> entries);

// The file at `path`: "Erro ao ler ficheiro: {path}: {reason}" when it cannot be read as UTF-8
// text, "Erro ao processar JSON: {}" when it is no array of replacements. One leading U+FEFF
// is skipped.
Result<std::vector<GranularReplacement>, std::string> read_replacements_file(const std::string& path);

// The list written indented at `path`, replacing any file there in one step; failure
// "Erro ao guardar ficheiro: {}".
Status write_replacements_file(const std::string& path, const std::vector<GranularReplacement>& list);

}  // namespace delva
