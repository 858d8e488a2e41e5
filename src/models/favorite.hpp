#pragma once

// Favourites exported from Archicad: the parameters of one favourite parameter file, the
// scan's entries, and what matching a favourite against the loaded properties gives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json.hpp"
#include "models/json_record.hpp"
#include "models/replacement.hpp"

namespace delva {

// One parameter of a favourite parameter file.
struct FavoriteParameter {
    std::string name;        // the element's attribute `Name`
    std::string param_type;  // the name of the element that holds it ("Length", "Pen", …)
    json::Value value;       // null, a boolean, a number or a text, typed by param_type

    bool operator==(const FavoriteParameter&) const = default;
};

// One favourite parameter file as read.
struct ParsedFavorite {
    std::string favorite_name;
    std::string gsm_name;     // object_name followed by ".gsm"
    std::string object_name;
    std::vector<FavoriteParameter> parameters;  // in file order

    bool operator==(const ParsedFavorite&) const = default;
};

// One entry of a scanned favourites folder.
struct FavoriteFile {
    std::string name;         // display name: from the favourites list, else from the file name
    std::string file_name;    // the object name followed by ".gsm"
    std::string object_name;
    std::uint64_t param_count = 0;  // parameters that are not special
    std::string path;         // the parameter file's full path, repaired to valid UTF-8

    bool operator==(const FavoriteFile&) const = default;
};

// "not_found" is part of the vocabulary the front end counts, though no match carries it:
// parameters without a property go to the unmatched list.
enum class MatchStatus : std::uint8_t { Matched, TypeMismatch, NotFound, NoChange };

// One parameter matched to a loaded property.
struct FavoriteMatch {
    std::string parameter_name;
    std::string parameter_type;
    json::Value current_value;  // the property's effective value, typed by its value kind
    json::Value new_value;      // the parameter's value after the index translation
    std::string json_meaning;   // the meaning of the property found
    MatchStatus status = MatchStatus::Matched;

    bool operator==(const FavoriteMatch&) const = default;
};

// What applying a favourite would do; changes nothing.
struct FavoritePreview {
    std::string favorite_name;
    std::string object_name;
    std::vector<FavoriteMatch> matches;          // in parameter order
    std::vector<FavoriteParameter> unmatched;    // no property found; in parameter order

    bool operator==(const FavoritePreview&) const = default;
};

struct FavoriteApplyResult {
    std::string favorite_name;  // from the file name, or the path as sent when unreadable
    std::uint64_t changes_count = 0;  // matches with status matched

    bool operator==(const FavoriteApplyResult&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::FavoriteParameter> {
    static constexpr std::string_view name = "FavoriteParameter";
    static constexpr auto members = std::make_tuple(
        field("name", &FavoriteParameter::name),
        field("param_type", &FavoriteParameter::param_type),
        field("value", &FavoriteParameter::value));
};

template <>
struct delva::json::RecordInfo<delva::ParsedFavorite> {
    static constexpr std::string_view name = "ParsedFavorite";
    static constexpr auto members = std::make_tuple(
        field("favorite_name", &ParsedFavorite::favorite_name),
        field("gsm_name", &ParsedFavorite::gsm_name),
        field("object_name", &ParsedFavorite::object_name),
        field("parameters", &ParsedFavorite::parameters));
};

template <>
struct delva::json::RecordInfo<delva::FavoriteFile> {
    static constexpr std::string_view name = "FavoriteFile";
    static constexpr auto members = std::make_tuple(
        field("name", &FavoriteFile::name),
        field("file_name", &FavoriteFile::file_name),
        field("object_name", &FavoriteFile::object_name),
        field("param_count", &FavoriteFile::param_count),
        field("path", &FavoriteFile::path));
};

template <>
struct delva::json::EnumInfo<delva::MatchStatus> {
    static constexpr std::string_view name = "MatchStatus";
    static constexpr auto variants = std::array{
        std::pair{delva::MatchStatus::Matched, std::string_view("matched")},
        std::pair{delva::MatchStatus::TypeMismatch, std::string_view("type_mismatch")},
        std::pair{delva::MatchStatus::NotFound, std::string_view("not_found")},
        std::pair{delva::MatchStatus::NoChange, std::string_view("no_change")}};
};

template <>
struct delva::json::RecordInfo<delva::FavoriteMatch> {
    static constexpr std::string_view name = "FavoriteMatch";
    static constexpr auto members = std::make_tuple(
        field("parameter_name", &FavoriteMatch::parameter_name),
        field("parameter_type", &FavoriteMatch::parameter_type),
        field("current_value", &FavoriteMatch::current_value),
        field("new_value", &FavoriteMatch::new_value),
        field("json_meaning", &FavoriteMatch::json_meaning),
        field("status", &FavoriteMatch::status));
};

template <>
struct delva::json::RecordInfo<delva::FavoritePreview> {
    static constexpr std::string_view name = "FavoritePreview";
    static constexpr auto members = std::make_tuple(
        field("favorite_name", &FavoritePreview::favorite_name),
        field("object_name", &FavoritePreview::object_name),
        field("matches", &FavoritePreview::matches),
        field("unmatched", &FavoritePreview::unmatched));
};

template <>
struct delva::json::RecordInfo<delva::FavoriteApplyResult> {
    static constexpr std::string_view name = "FavoriteApplyResult";
    static constexpr auto members = std::make_tuple(
        field("favorite_name", &FavoriteApplyResult::favorite_name),
        field("changes_count", &FavoriteApplyResult::changes_count));
};

namespace delva {

// The active-substitutions panel's view of the granular replacements: the counts by source,
// and one group per meaning (sorted by meaning) whose winner is the entry latest in the list,
// with the winner's layer first and the latent ones after it in list order.
GranularSummary granular_summary(const std::vector<GranularReplacement>& list);

}  // namespace delva
