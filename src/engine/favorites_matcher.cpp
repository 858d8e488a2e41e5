/*
 * Matches the parameters of favourite files to the loaded properties and turns the matches into
 * granular replacements. A file is parsed, its values are moved to the revised numbering, and each
 * parameter is looked up as "object/parameter" and compared with the value now in effect. A
 * preview stops there and changes no user data, using caches kept in the state; applying runs the
 * same matching over many files and stores the result in one go under the caller's mutation. Both
 * need the properties and the meaning index to belong together, since the index yields positions
 * in that list. Re-applying fills in only what has no replacement yet.
 */
#include "engine/favorites_matcher.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <unordered_set>

#include "engine/granular.hpp"
#include "engine/revision.hpp"
#include "engine/value_checks.hpp"
#include "host/core/log.hpp"
#include "models/json_record.hpp"
#include "parsers/favorite_files.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "util/files.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"

namespace delva {

// The maps of one moment of the value mappings and replacements, kept with the lists they
// view so that a preview of the next favourite reuses them while neither list changed
// (AppState::favorite_preview_maps).
struct FavoritePreviewMaps {
    // The two lists are held here because the members below view into them; releasing a list
    // earlier would leave those views dangling.
    std::shared_ptr<const std::vector<ValueMapping>> value_mappings;
    std::shared_ptr<const std::vector<GranularReplacement>> granular;
    ValueMappingMap map;
    ResolverContext context;
};

namespace {

constexpr std::string_view kTarget = "delva_lib::engine::favorites_matcher";

// Writes a number so that it still reads as a float: the shortest digits that give the same double
// back, laid out plainly for exponents from -5 to 15 and with an exponent beyond. 1500 becomes
// "1500.0", 1e16 becomes "1e+16".
std::string float_text(double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string sign;
    if (sci.starts_with('-')) {
        sign = "-";
        sci.remove_prefix(1);
    }
    // From here the number is a row of digits and an exponent: 12.5 arrives as "1.25e+01" and
    // becomes "125" with exponent 1.
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exp = 0;
    const std::string_view exp_text = sci.substr(e + 1);
    // std::from_chars does not accept a leading plus sign, so it is skipped.
    std::from_chars(exp_text.data() + (exp_text.starts_with('+') ? 1 : 0), exp_text.data() + exp_text.size(), exp);
    if (exp >= -5 && exp <= 15) {
        // `point` is the number of digits before the decimal point. For 0.00012 the digits are
        // "12" and the exponent -4, so `point` is -3 and three zeros follow "0.". For 1500 the
        // digits are "15" and `point` is 4, so two zeros and ".0" are added. For 12.5 it is 2,
        // which splits "125" into "12" and "5".
        const int point = exp + 1;
        if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        if (static_cast<std::size_t>(point) >= digits.size()) {
            return sign + digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
        }
        return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    // Going through the integer drops the padding of the exponent: "1.5e-07" is written "1.5e-7".
    return out + (exp < 0 ? "e-" : "e+") + std::to_string(std::abs(exp));
}

// The revision's moves for one moment of the parts they come from. Working them out walks the
// whole new attribute file, far more than a preview's own work, and the favourites page
// previews one file after another while none of those parts changes.
decltype(AppState::favorite_moves)::Key remap_key(const AppState& s) {
    // The three parts are read together, so the key does not mix one part from before a change
    // with another from after it.
    auto [pens, revision, type_mappings] = read_together(s.pen_revision, s.attribute_revision, s.type_mappings);
    return {s.side(AttributeSide::New).file.get(), revision, pens, type_mappings};
}

std::shared_ptr<const FavoriteRemapContext> cached_favorite_moves(const AppState& s) {
    // The key is taken before the work so that it can be compared with the state afterwards. If
    // they differ, the result still answers this call but is not kept, and the next call works the
    // moves out anew.
    const auto before = remap_key(s);
    if (auto kept = s.favorite_moves.find(before)) return kept;
    auto context = std::make_shared<const FavoriteRemapContext>(favorite_attribute_moves(s));
    // Kept only when nothing changed while the moves were worked out.
    if (remap_key(s) == before) s.favorite_moves.keep(before, context);
    return context;
}

std::shared_ptr<const FavoritePreviewMaps> preview_maps(const AppState& s,
                                                        std::shared_ptr<const std::vector<ValueMapping>> value_mappings,
                                                        std::shared_ptr<const std::vector<GranularReplacement>> granular) {
    if (auto kept = s.favorite_preview_maps.find({value_mappings, granular})) return kept;
    auto maps = std::make_shared<FavoritePreviewMaps>();
    maps->value_mappings = value_mappings;
    maps->granular = granular;
    // Both maps are built from the members of the shared object, not from the parameters, so what
    // they refer to lives as long as they do. The mapping map has to be filled first, because the
    // context is built from it.
    maps->map = value_mapping_map(*maps->value_mappings);
    maps->context = resolver_context(*maps->granular, maps->map);
    s.favorite_preview_maps.keep({std::move(value_mappings), std::move(granular)}, maps);
    return maps;
}

// The value is stored as text under the property's type, not the parameter's. Callers leave out
// type mismatches first, so the text is one that this type accepts.
GranularReplacement favorite_replacement(const FavoriteMatch& match, const Property& property) {
    return GranularReplacement{match.json_meaning, property.type, favorite_value_text(match.new_value),
                               ReplacementSource::Favorite, false};
}

}  // namespace

std::optional<std::size_t> find_parameter_property(const MeaningIndex& index, std::string_view key) {
    return index.find(key);
}

// The order of the arguments matters: `p` is the favourite's type and `q` the property's. An
// integer property takes a parameter of any type here, leaving the value itself to
// check_new_value, and "RealNum" fits "Length" while "Length" does not fit "RealNum".
bool favorite_types_compatible(std::string_view p, std::string_view q) {
    if (p == q) return true;
    if (q == "Integer" || q == "integer") return true;
    if (p == "RealNum" && (q == "Float" || q == "Length")) return true;
    return lower_case(p) == lower_case(q);
}

// The text is read according to the kind of the property's loaded value. Text that does not parse,
// such as "abc" for an integer, stays a string and so differs from every number in the comparison
// that follows. A float that is not finite becomes null.
json::Value favorite_current_value(const Property& property, const std::string& text) {
    switch (property.value.kind()) {
        case PropertyValue::Kind::Integer:
            if (auto i = parse_i64(text)) return json::Value::integer(*i);
            break;
        case PropertyValue::Kind::Float:
            if (auto d = parse_float(text)) return std::isfinite(*d) ? json::Value::floating(*d) : json::Value::null();
            break;
        case PropertyValue::Kind::Bool:
            if (text == "true") return json::Value::boolean(true);
            if (text == "false") return json::Value::boolean(false);
            break;
        case PropertyValue::Kind::Text: break;
    }
    return json::Value::string(text);
}

bool favorite_values_equal(const json::Value& a, const json::Value& b) {
    // Integers and floats compare with each other, so 2 equals 2.0, and the tolerance absorbs
    // rounding from the text form. The number 2 and the string "2" are different.
    if (a.is_number() && b.is_number()) return std::fabs(a.as_float() - b.as_float()) < 1e-10;
    if (a.is_string() && b.is_string()) return a.as_string() == b.as_string();
    if (a.is_bool() && b.is_bool()) return a.as_bool() == b.as_bool();
    return a.is_null() && b.is_null();
}

// Integers and floats keep distinct forms, "2" and "2.0". Null becomes the empty text, and arrays
// and objects become compact JSON.
std::string favorite_value_text(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null: return {};
        case json::Value::Type::Bool: return v.as_bool() ? "true" : "false";
        case json::Value::Type::Int: return std::to_string(v.as_int());
        case json::Value::Type::UInt: return std::to_string(v.as_uint());
        case json::Value::Type::Float: return float_text(v.as_float());
        case json::Value::Type::String: return v.as_string();
        default: return json::to_compact(v);
    }
}

FavoritePreview match_favorite(const ParsedFavorite& favorite, const std::vector<Property>& properties,
                               const MeaningIndex& index, const ResolverContext& context) {
    log::info(kTarget, "=== MATCHING: favorito '{}' (object: '{}') com {} propriedades ===", favorite.favorite_name,
              favorite.object_name, properties.size());
    // This only adds a line to the log; the loop still runs and lists the parameters one by one as
    // unmatched.
    if (!find_parameter_property(index, favorite.object_name)) {
        log::warn(kTarget, "Nenhum meaning começa com '{}/'", favorite.object_name);
    }
    FavoritePreview preview{favorite.favorite_name, favorite.object_name, {}, {}};
    const std::string& object = favorite.object_name;
    std::string key;
    for (const FavoriteParameter& p : favorite.parameters) {
        if (is_special_parameter(p.name, p.param_type)) {
            log::trace(kTarget, "Ignorando parâmetro especial: {}", p.name);
            // Special parameters appear in neither list of the preview, so they do not count as
            // missing.
            continue;
        }
        log::debug(kTarget, "Procurando: object='{}' param='{}'", object, p.name);
        key.assign(object).append("/").append(p.name);
        const std::optional<std::size_t> at = find_parameter_property(index, key);
        // The bounds check covers an index that was built for a longer list; such a parameter is
        // reported as unmatched instead of being read past the end.
        if (!at || *at >= properties.size()) {
            log::warn(kTarget, "  -> NÃO encontrado: object='{}' param='{}' (procurou: '{}/{}' ou '{}/{}/')", object, p.name,
                      object, p.name, object, p.name);
            preview.unmatched.push_back(p);
            continue;
        }
        const Property& property = properties[*at];
        log::debug(kTarget, "  -> Encontrado: '{}' (type: {})", property.meaning, property.type);
        // The current value is resolved through the context, so mappings and replacements already
        // in place count. A favourite that repeats the value now in effect is "no change" even
        // where the loaded file says otherwise.
        FavoriteMatch match{p.name, p.param_type, favorite_current_value(property, resolve_value(context, property)),
                            p.value, property.meaning, MatchStatus::Matched};
        // The replacement is stored under the property's own type (what the export looks up),
        // so a value that type refuses could never take effect: it counts as a mismatch.
        if (!favorite_types_compatible(p.param_type, property.type) ||
            check_new_value(property.type, favorite_value_text(p.value))) {
            match.status = MatchStatus::TypeMismatch;
        } else if (favorite_values_equal(match.current_value, match.new_value)) {
            match.status = MatchStatus::NoChange;
        }
        preview.matches.push_back(std::move(match));
    }
    return preview;
}

Result<FavoritePreview, AppError> preview_favorite(const AppState& s, const std::string& path) {
    DELVA_TRY(ParsedFavorite favorite, parse_favorite_file(path));
    // This must precede the matching: the comparison and the value shown are then in the revised
    // numbering.
    remap_favorite_values(*cached_favorite_moves(s), favorite.parameters);
    std::shared_ptr<const MeaningIndex> index = meaning_index(s);
    auto [properties, value_mappings, granular] = read_together(s.properties, s.value_mappings, s.granular_replacements);
    // The index must describe the very list read: positions from another list could point
    // past it.
    const auto versioned = s.properties.get_versioned();
    // The index was fetched before the lists, so a load in between can leave them apart. Both
    // conditions are needed: the list must still be the current one, and the index must carry its
    // generation. Otherwise an index is built from the list held here, for this call alone.
    if (versioned.value != properties || index->generation != versioned.generation) {
        index = std::make_shared<const MeaningIndex>(build_meaning_index(*properties, versioned.generation));
    }
    const auto maps = preview_maps(s, value_mappings, granular);
    return match_favorite(favorite, *properties, *index, maps->context);
}

std::vector<FavoriteApplyResult> apply_favorites(AppState& s, Mutation& m, const std::vector<std::string>& paths,
                                                 bool reapply) {
    // The moves, the properties and the index are fetched once, so all the files of a run are
    // matched against the same state.
    const FavoriteRemapContext remap = favorite_attribute_moves(s);
    const std::shared_ptr<const std::vector<Property>> properties = s.properties.get();
    const std::shared_ptr<const MeaningIndex> index = meaning_index(s);
    const auto granular = s.granular_replacements.get();
    const ValueMappingMap map = value_mapping_map(*s.value_mappings.get());
    // Built once for the run and kept up to date with the entries each file adds, so a run
    // over many files costs one lookup per value, not one pass over the list per file.
    ResolverContext context = resolver_context(*granular, map);
    // The set views the strings of `granular` and later those of `added`, both of which stay in
    // place until the function returns.
    std::unordered_set<std::string_view> meanings;
    if (reapply) {
        meanings.reserve(granular->size());
        for (const GranularReplacement& g : *granular) meanings.insert(g.meaning);
    }
    std::deque<GranularReplacement> added;  // stable addresses for the maps' views
    std::vector<std::string> applied = *s.applied_favorites.get();
    std::vector<FavoriteApplyResult> results;
    for (const std::string& path : paths) {
        auto parsed = parse_favorite_file(path);
        if (!parsed.ok()) {
            log::warn(kTarget, "Erro ao carregar favorito {}: {}", path, parsed.error().message());
            // An unreadable file is reported under its path with no changes and does not stop the
            // files after it. It is not added to the applied list.
            results.push_back({path, 0});
            continue;
        }
        ParsedFavorite& favorite = parsed.value();
        remap_favorite_values(remap, favorite.parameters);
        const FavoritePreview preview = match_favorite(favorite, *properties, *index, context);
        std::uint64_t changes = 0;
        std::vector<GranularReplacement> fresh;
        for (const FavoriteMatch& match : preview.matches) {
            // Values equal to the current one are not counted but are still stored below, which
            // pins them against later changes of a mapping. The count is taken before the re-apply
            // filter, so it describes the match and not the number of entries stored.
            if (match.status == MatchStatus::Matched) ++changes;
            if (match.status == MatchStatus::TypeMismatch) continue;
            // The lookup repeats the key and index that match_favorite used for this match, so it
            // finds the same position and can be dereferenced without a check.
            const Property& property = (*properties)[*find_parameter_property(*index, favorite.object_name + "/" + match.parameter_name)];
            fresh.push_back(favorite_replacement(match, property));
        }
        // In re-apply mode the meanings are those of the list as it stands before this file.
        if (reapply) std::erase_if(fresh, [&](const GranularReplacement& g) { return meanings.contains(g.meaning); });
        for (GranularReplacement& g : fresh) {
            const GranularReplacement& kept = added.emplace_back(std::move(g));
            // The next file is compared with the values this one brings. When two files set the
            // same meaning in a normal run, the later one wins.
            context.granular[kept.meaning] = &kept;
        }
        if (reapply) {
            // The entries of `fresh` were moved from, but its size still tells how many were
            // added: with 8 in `added` and 3 from this file, positions 5 to 7 are new. Registering
            // them after the whole file lets a meaning repeated inside one file through, while
            // later files no longer replace it.
            for (std::size_t i = added.size() - fresh.size(); i < added.size(); ++i) meanings.insert(added[i].meaning);
        } else {
            // Removing the path before appending it keeps it once in the list and moves it to the
            // end, so the list follows the latest application.
            std::erase(applied, path);
            applied.push_back(path);
        }
        results.push_back({favorite.favorite_name, changes});
    }
    if (!added.empty()) {
        std::vector<GranularReplacement> list = *granular;
        // One upsert of every file's entries in order is the same as one upsert per file.
        upsert_granular_replacements(list, std::vector<GranularReplacement>(added.begin(), added.end()));
        s.granular_replacements.set(m, std::move(list));
    }
    // Re-applying leaves the list of applied files as it is.
    if (!reapply && !paths.empty()) s.applied_favorites.set(m, std::move(applied));
    // A normal run marks the state dirty even if no value came of it, because the applied list was
    // set. A re-apply that adds nothing leaves the state untouched.
    if ((!reapply && !paths.empty()) || !added.empty()) mark_dirty(s, m);
    return results;
}

void reapply_favorites(AppState& s, Mutation& m) {
    std::vector<std::string> paths;
    for (const std::string& p : *s.applied_favorites.get()) {
        // A file that is gone is passed over but stays in the applied list, so it takes part again
        // once it is back.
        if (files::path_exists(p)) paths.push_back(p);
    }
    // Without a file to read, the moves and maps of a run are not worked out at all.
    if (!paths.empty()) apply_favorites(s, m, paths, true);
}

}  // namespace delva
