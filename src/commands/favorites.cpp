/*
 * Serves the list of granular replacements and the import of favourite files that feed it. Where
 * this code edits the list itself, it builds a new vector and sets it under a mutation, so a
 * reader holding the earlier list is not disturbed. Arguments and most files are read before the
 * mutation begins, which means a bad argument or an unreadable file fails the command with the
 * state unchanged. The record of applied favourites is kept in step: clearing the list, clearing
 * the favourite source or loading in replace mode empties it too.
 */
#include "commands/favorites.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "engine/favorites_matcher.hpp"
#include "engine/granular.hpp"
#include "engine/loaded_inputs.hpp"
#include "engine/value_mappings.hpp"
#include "host/core/log.hpp"
#include "models/favorite.hpp"
#include "parsers/favorite_files.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::commands {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::favorites";

// Turns the page's text into the enum, so that an unknown name becomes an error instead of a
// filter that matches nothing.
Result<ReplacementSource, std::string> source_named(const std::string& name) {
    if (auto source = replacement_source_from_name(name)) return *source;
    return fail(fmt::format("Origem inválida: {}", name));
}

// Removes the entries `drop` picks, keeping the order of the others; answers how many went.
template <class Drop>
std::uint64_t remove_replacements(AppState& s, Mutation& m, Drop drop) {
    // Works on a copy because the stored list is shared with readers. When nothing matches, the
    // copy is dropped and the stored value is not replaced.
    std::vector<GranularReplacement> list = *s.granular_replacements.get();
    const std::uint64_t removed = std::erase_if(list, drop);
    if (removed > 0) s.granular_replacements.set(m, std::move(list));
    return removed;
}

// How many loaded entries name a loaded property by meaning and type, duplicates included.
std::uint64_t count_named(const std::vector<Property>& properties, const std::vector<GranularReplacement>& entries) {
    // The set makes each lookup constant time on average, so the cost grows with the sum of both
    // lists and not their product. With one property (A, T) and entries (A, T), (A, T) and (B, T)
    // the answer is 2.
    std::unordered_set<TextPair, TextPairHash> names;
    names.reserve(properties.size());
    for (const Property& p : properties) names.insert(TextPair(p.meaning, p.type));
    std::uint64_t count = 0;
    for (const GranularReplacement& g : entries) count += names.contains(TextPair(g.meaning, g.property_type)) ? 1 : 0;
    return count;
}

}  // namespace

void register_favorite_commands(CommandTable& table) {
    table.add("get_granular_replacements", [](CommandCall& call) -> CommandResult {
        return serialize_granular_replacements(*call.app_state().granular_replacements.get());
    });

    table.add("get_granular_replacements_count", [](CommandCall& call) -> CommandResult {
        return reply(static_cast<std::uint64_t>(call.app_state().granular_replacements.get()->size()));
    });

    table.add("get_granular_summary", [](CommandCall& call) -> CommandResult {
        return reply(granular_summary(*call.app_state().granular_replacements.get()));
    });

    table.add("remove_granular_replacement", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string meaning, call.arg<std::string>("meaning"));
        DELVA_TRY(std::string type, call.arg<std::string>("propertyType"));
        DELVA_TRY(std::string source_text, call.arg<std::string>("source"));
        // Checked before the mutation begins, so a wrong source name changes nothing.
        DELVA_TRY(ReplacementSource source, source_named(source_text));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // All three values must match: the same meaning and type from another source is a separate
        // entry and stays.
        const std::uint64_t removed = remove_replacements(s, m, [&](const GranularReplacement& g) {
            return g.meaning == meaning && g.property_type == type && g.source == source;
        });
        if (removed > 0) mark_dirty(s, m);
        return reply(removed > 0);
    });

    table.add("clear_granular_replacements", [](CommandCall& call) -> CommandResult {
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // An empty list leaves no favourite in effect, so both values are cleared within one
        // mutation.
        s.granular_replacements.set(m, std::vector<GranularReplacement>{});
        s.applied_favorites.set(m, std::vector<std::string>{});
        return reply_null();
    });

    table.add("clear_granular_replacements_by_source", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string source_text, call.arg<std::string>("source"));
        DELVA_TRY(ReplacementSource source, source_named(source_text));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        const std::uint64_t removed =
            remove_replacements(s, m, [source](const GranularReplacement& g) { return g.source == source; });
        // The applied favourites go with the favourite layer, even when it was empty already.
        if (source == ReplacementSource::Favorite) s.applied_favorites.set(m, std::vector<std::string>{});
        if (removed > 0) mark_dirty(s, m);
        return reply(removed);
    });

    table.add("save_granular_replacements", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("filePath"));
        // Comes before the write, so that a file the state was loaded from is not overwritten.
        DELVA_TRY_VOID(refuse_loaded_input(call.app_state(), path));
        DELVA_TRY_VOID(write_replacements_file(path, *call.app_state().granular_replacements.get()));
        return reply_null();
    });

    table.add("load_granular_replacements", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("filePath"));
        DELVA_TRY(std::optional<std::string> mode, call.opt_arg<std::string>("mode"));
        // The whole file is read before the mutation begins, so a file that cannot be read leaves
        // the current list as it was.
        DELVA_TRY(std::vector<GranularReplacement> entries, read_replacements_file(path));
        // Only the exact text "replace" discards the current list; an absent mode or any other
        // text merges.
        const bool replace = mode && *mode == "replace";

        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // Must run before entries is moved from below. It counts entries that match a loaded
        // property, which is not the number stored: with 10 entries and 4 matches the reply is 4,
        // yet all 10 are handed to the upsert.
        const std::uint64_t count = count_named(*s.properties.get(), entries);
        std::vector<GranularReplacement> list;
        // In replace mode the list starts empty, so the upsert sees only the entries of the file.
        if (!replace) list = *s.granular_replacements.get();
        upsert_granular_replacements(list, std::move(entries));
        s.granular_replacements.set(m, std::move(list));
        // The former list is gone, and with it whatever earlier favourites had put there. A merge
        // keeps that record.
        if (replace) s.applied_favorites.set(m, std::vector<std::string>{});
        if (replace || count > 0) mark_dirty(s, m);
        log::info(kTarget, "Aplicadas {} substituições de {} (modo {})", count, path, replace ? "replace" : "merge");
        return reply(count);
    });

    table.add("scan_favorites_folder_cmd", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string folder, call.path("folderPath"));
        // Read without any lock of the state; only the folder is remembered at the end.
        DELVA_TRY(std::vector<FavoriteFile> files, with_failure_text(scan_favorites_folder(folder)));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        // Reached only after a successful scan, so a failed one keeps the folder remembered
        // before. The scan has finished with folder, which can therefore be moved.
        install_together(m, assign(s.favorites_folder_path, std::make_shared<const std::string>(std::move(folder))));
        return reply(files);
    });

    // Opens no mutation here, unlike the two apply commands.
    table.add("preview_favorite_import", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("favoritePath"));
        DELVA_TRY(FavoritePreview preview, with_failure_text(preview_favorite(call.app_state(), path)));
        return reply(preview);
    });

    table.add("apply_favorite_import", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("favoritePath"));
        // An unreadable file fails the command here instead of counting as no change.
        DELVA_TRY_VOID(with_failure_text(parse_favorite_file(path)));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        const std::vector<FavoriteApplyResult> results = apply_favorites(s, m, {path}, false);
        // The single path gives at most one result, and an empty result list is reported as zero
        // changes.
        return reply(results.empty() ? std::uint64_t{0} : results.front().changes_count);
    });

    table.add("apply_multiple_favorites", [](CommandCall& call) -> CommandResult {
        // Each path is checked before the mutation begins, so one refused path stops the whole
        // batch before anything is applied.
        DELVA_TRY(std::vector<std::string> paths, call.paths("favoritePaths"));
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        return reply(apply_favorites(s, m, paths, false));
    });
}

}  // namespace delva::commands
