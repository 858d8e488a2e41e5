#pragma once

// Finding properties by their meaning: the modes of the search page, the byte offsets of each
// hit in the meaning as given, and the hits with their effective values.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resolver.hpp"
#include "models/property.hpp"
#include "models/search_result.hpp"
#include "state/last_search.hpp"

namespace re2 {
class RE2;
}

namespace delva {

// "exact", "regex", "startswith"/"starts_with", "endswith"/"ends_with", after lower-casing;
// every other text is contains.
SearchMode parse_search_mode(std::string_view text);

struct SearchQuery {
    std::string pattern;
    SearchMode mode = SearchMode::Contains;
    bool case_sensitive = false;
    std::optional<std::string> type_filter;  // none or empty: every type
};

struct MatchSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// A query prepared once for a walk over many properties.
class MeaningMatcher {
public:
    // `regex_follows_case`: whether a regular expression honours the case flag (the replace
    // does; the search page's regex runs as typed).
    MeaningMatcher(const SearchQuery& query, bool regex_follows_case);
    ~MeaningMatcher();
    MeaningMatcher(const MeaningMatcher&) = delete;
    MeaningMatcher& operator=(const MeaningMatcher&) = delete;

    // The span of the hit in the property's meaning as given, or none. Offsets never point
    // past the meaning, whatever lower-casing did to byte lengths.
    std::optional<MatchSpan> match(const Property& property) const;
    // Whether the property has a hit, without working out its span.
    bool matches(const Property& property) const;

private:
    bool passes_type_filter(const Property& property) const;
    // `with_span` false: the span is left empty.
    std::optional<MatchSpan> match_meaning(std::string_view meaning, bool with_span) const;

    SearchQuery query_;
    std::string folded_pattern_;     // lower-cased when the literal modes ignore case
    std::unique_ptr<re2::RE2> regex_;  // null: not a regex query, or an invalid expression
    bool nothing_ = false;           // an empty pattern or an invalid expression
};

// Properties a worker of the search takes at a time.
inline constexpr std::size_t kSearchRange = 32768;

// Every hit in list order, with its position in the whole list and its resolution: the
// replacement of its meaning (even one equal to the value), else a value mapping that
// changes the value text, else none. A list longer than one range is searched in ranges of
// `range` properties on the workers.
std::vector<SearchResult> search_property_list(const std::vector<Property>& properties, const ResolverContext& context,
                                               const SearchQuery& query, std::size_t range = kSearchRange);

// The positions of the properties the replace finds.
std::vector<std::size_t> replace_positions(const std::vector<Property>& properties, const SearchQuery& query);

}  // namespace delva
