/*
 * Merges new granular replacements into an existing list and moves such lists between memory and a
 * JSON file. Merging goes by a key of meaning, property type and source, so entries that differ
 * only in source live side by side. The keys are views into the entries' own strings, which fixes
 * the order of the merge: every lookup comes before the first move. Reading stops with an error
 * text at the first stage that fails: bytes, UTF-8, then JSON.
 */
#include "engine/granular.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "models/json.hpp"
#include "util/files.hpp"

namespace delva {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Owns no text: a Key is good only while the replacement it was made from keeps its strings in
// place.
struct Key {
    std::string_view meaning;
    std::string_view property_type;
    ReplacementSource source;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::size_t h = std::hash<std::string_view>{}(k.meaning);
        h ^= std::hash<std::string_view>{}(k.property_type) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h ^ static_cast<std::size_t>(k.source);
    }
};
Key key_of(const GranularReplacement& g) { return {g.meaning, g.property_type, g.source}; }

}  // namespace

void upsert_granular_replacements(std::vector<GranularReplacement>& list, std::vector<GranularReplacement> entries) {
    std::unordered_map<Key, std::size_t, KeyHash> last;  // key to the last new entry that has it
    last.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) last.insert_or_assign(key_of(entries[i]), i);

    std::erase_if(list, [&last](const GranularReplacement& g) { return last.contains(key_of(g)); });
    // Decided before anything is moved: the keys are views into the new entries.
    std::vector<bool> keep(entries.size());
    // New entries A, B, A leave A=2 and B=1 in the map, so keep is false, true, true and the list
    // gains B, then A.
    for (std::size_t i = 0; i < entries.size(); ++i) keep[i] = last.at(key_of(entries[i])) == i;
    last.clear();
    list.reserve(list.size() + entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (keep[i]) list.push_back(std::move(entries[i]));
    }
}

Result<std::vector<GranularReplacement>, std::string> read_replacements_file(const std::string& path) {
    auto read = files::read_regular_file(path, kMaxReplacementsFileBytes);
    if (!read.ok()) return fail(fmt::format("Erro ao ler ficheiro: {}: {}", path, read.error()));
    if (!json::is_valid_utf8(*read)) return fail(fmt::format("Erro ao ler ficheiro: {}: {}", path, kNotUtf8));
    // A view into `read`, which therefore has to outlive the parsing.
    std::string_view text = *read;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    auto list = deserialize_granular_replacements(text);
    if (!list.ok()) return fail(fmt::format("Erro ao processar JSON: {}", list.error().to_string()));
    return std::move(list).value();
}

Status write_replacements_file(const std::string& path, const std::vector<GranularReplacement>& list) {
    auto written = files::write_file_atomic(path, serialize_granular_replacements_pretty(list));
    if (!written.ok()) return fail(fmt::format("Erro ao guardar ficheiro: {}", written.error().message));
    return {};
}

}  // namespace delva
