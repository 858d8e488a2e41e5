/*
 * Finds properties by the text of their meaning, either as hits with byte spans and resolved
 * values or as bare list positions. Both ways build one MeaningMatcher, which prepares the pattern
 * once, and run the properties through it. Plain matching without case works on a lower-cased
 * copy, so a span found there is translated back to the bytes of the meaning as written. A long
 * list is split into ranges for the workers, which share the matcher but collect their hits apart.
 */
#include "engine/search.hpp"

#include <algorithm>
#include <iterator>

#include <re2/re2.h>
#include <utf8proc.h>

#include "host/core/host.hpp"
#include "util/lower_case.hpp"
#include "util/work_queue.hpp"

namespace delva {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The byte offset in `text` of the character that holds `folded_offset` of lower_case(text).
// Lower-casing changes byte lengths ("K", the Kelvin sign, is three bytes and becomes the
// one byte "k"; "İ" grows by one), so an offset into the folded text is walked back onto the
// text itself, character by character. `round_up` moves a position inside a character's
// folded bytes to the end of that character (for the end of a span).
std::uint64_t unfold_offset(std::string_view text, std::uint64_t folded_offset, bool round_up) {
    if (is_ascii(text)) return std::min<std::uint64_t>(folded_offset, text.size());
    std::uint64_t folded = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // For the Kelvin sign followed by x, folded offset 1 is reached after one character and
        // gives byte 3, where x starts.
        if (folded >= folded_offset) return i;
        utf8proc_int32_t cp = 0;
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i);
        utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // utf8proc reports bytes that are not valid UTF-8 with a negative length; going on by one
        // byte keeps the loop moving.
        if (n <= 0) n = 1;
        const std::size_t width = lower_case(text.substr(i, static_cast<std::size_t>(n))).size();
        // The offset falls inside this character's folded bytes. "İ" has two bytes and folds to
        // three, so a hit on "i" that ends at folded offset 1 ends at byte 2, and the span covers
        // the whole character.
        if (folded + width > folded_offset) return round_up ? i + static_cast<std::size_t>(n) : i;
        folded += width;
        i += static_cast<std::size_t>(n);
    }
    return text.size();
}

}  // namespace

// Mode names are read without regard to case, and an unknown or empty text means Contains, not an
// error.
SearchMode parse_search_mode(std::string_view text) {
    const std::string mode = lower_case(text);
    if (mode == "exact") return SearchMode::Exact;
    if (mode == "regex") return SearchMode::Regex;
    if (mode == "startswith" || mode == "starts_with") return SearchMode::StartsWith;
    if (mode == "endswith" || mode == "ends_with") return SearchMode::EndsWith;
    return SearchMode::Contains;
}

MeaningMatcher::MeaningMatcher(const SearchQuery& query, bool regex_follows_case) : query_(query) {
    // Otherwise StartsWith, EndsWith and Contains would find an empty pattern in every meaning.
    if (query_.pattern.empty()) {
        nothing_ = true;
        return;
    }
    if (query_.mode == SearchMode::Regex) {
        // Compiled as typed: lower-casing an expression would turn \D, \W, \S and \B into their
        // opposites and break \P{Lu}. RE2 runs in time linear in the meaning.
        RE2::Options options;
        options.set_log_errors(false);
        // With regex_follows_case false an expression is always case-sensitive. The expression abc
        // without case_sensitive thus takes ABC in replace_positions, which passes true, but not
        // in search_property_list, which passes false.
        options.set_case_sensitive(query_.case_sensitive || !regex_follows_case);
        regex_ = std::make_unique<RE2>(query_.pattern, options);
        if (!regex_->ok()) {
            // An expression that does not compile gives no hits and no error. nothing_ has to be
            // set with it: without regex_ the meaning would go on to the plain search, whose
            // pattern is still empty and would match everywhere.
            regex_.reset();
            nothing_ = true;
        }
        return;
    }
    folded_pattern_ = query_.case_sensitive ? query_.pattern : lower_case(query_.pattern);
}

// Defaulted here, where RE2 is a complete type, which deleting the object behind regex_ requires.
MeaningMatcher::~MeaningMatcher() = default;

bool MeaningMatcher::passes_type_filter(const Property& property) const {
    return !query_.type_filter || query_.type_filter->empty() || property.type == *query_.type_filter;
}

std::optional<MatchSpan> MeaningMatcher::match(const Property& property) const {
    if (nothing_ || !passes_type_filter(property)) return std::nullopt;
    return match_meaning(property.meaning, true);
}

bool MeaningMatcher::matches(const Property& property) const {
    return !nothing_ && passes_type_filter(property) && match_meaning(property.meaning, false).has_value();
}

std::optional<MatchSpan> MeaningMatcher::match_meaning(std::string_view meaning, bool with_span) const {
    if (regex_) {
        re2::StringPiece hit;
        // Without a submatch to fill RE2 only answers whether there is a hit, which is faster.
        if (!regex_->Match(meaning, 0, meaning.size(), RE2::UNANCHORED, with_span ? &hit : nullptr, with_span ? 1 : 0)) {
            return std::nullopt;
        }
        if (!with_span) return MatchSpan{};
        const auto start = static_cast<std::uint64_t>(hit.data() - meaning.data());
        return MatchSpan{start, start + hit.size()};
    }
    // Most meanings are ASCII, and lower-casing those needs no Unicode tables.
    thread_local std::string folded;
    // The folded copy lives in a per-thread buffer, so workers sharing this matcher do not collide
    // and its memory is reused. The next call on the thread overwrites it, so only offsets may
    // leave this function, not a view of it.
    std::string_view subject = meaning;
    if (!query_.case_sensitive) {
        if (is_ascii(meaning)) {
            folded.assign(meaning);
            for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        } else {
            folded = lower_case(meaning);
        }
        subject = folded;
    }
    const std::string_view pattern = folded_pattern_;
    const auto unfold = [&](std::uint64_t offset, bool round_up) -> std::uint64_t {
        if (!with_span) return 0;
        return query_.case_sensitive ? offset : unfold_offset(meaning, offset, round_up);
    };
    switch (query_.mode) {
        case SearchMode::Exact:
            if (subject != pattern) return std::nullopt;
            return MatchSpan{0, meaning.size()};
        case SearchMode::StartsWith:
            if (!subject.starts_with(pattern)) return std::nullopt;
            return MatchSpan{0, unfold(pattern.size(), true)};
        case SearchMode::EndsWith:
            if (!subject.ends_with(pattern)) return std::nullopt;
            // ends_with has shown that the pattern is no longer than the subject, so the
            // subtraction cannot wrap. The start is converted from the folded text; the end is the
            // length of the meaning itself, which may differ from the folded length.
            return MatchSpan{unfold(subject.size() - pattern.size(), false), meaning.size()};
        case SearchMode::Contains:
        case SearchMode::Regex: {
            // Only the leftmost occurrence is reported: x in "axbx" gives the span 1 to 2.
            const std::size_t at = subject.find(pattern);
            if (at == std::string_view::npos) return std::nullopt;
            return MatchSpan{unfold(at, false), unfold(at + pattern.size(), true)};
        }
    }
    return std::nullopt;
}

std::vector<SearchResult> search_property_list(const std::vector<Property>& properties, const ResolverContext& context,
                                               const SearchQuery& query, std::size_t range) {
    const MeaningMatcher matcher(query, false);
    const auto search = [&](std::size_t begin, std::size_t end, std::vector<SearchResult>& hits) {
        for (std::size_t i = begin; i < end; ++i) {
            const Property& p = properties[i];
            const std::optional<MatchSpan> span = matcher.match(p);
            if (!span) continue;
            SearchResult r{.index = i, .meaning = p.meaning, .property_type = p.type, .current_value = value_to_text(p.value),
                           .match_start = span->start, .match_end = span->end};
            // Same precedence as resolve_value, with the source noted. A replacement is reported
            // even if its text equals the current value, a mapping only if it differs.
            if (auto g = context.granular.find(p.meaning); g != context.granular.end()) {
                r.resolved_value = g->second->new_value;
                r.resolution_source = g->second->source == ReplacementSource::Favorite ? ResolutionSource::GranularFavorite
                                                                                       : ResolutionSource::GranularManual;
            } else if (context.value_mappings != nullptr) {
                auto mapped = lookup_value_mapping(*context.value_mappings, p.type, r.current_value);
                if (mapped && *mapped != r.current_value) {
                    r.resolved_value = std::string(*mapped);
                    r.resolution_source = ResolutionSource::ValueMapping;
                }
            }
            hits.push_back(std::move(r));
        }
    };
    // A range of 0 would divide by zero below.
    range = std::max<std::size_t>(range, 1);
    std::vector<SearchResult> hits;
    if (properties.size() <= range) {
        search(0, properties.size(), hits);
        return hits;
    }
    // A large library is searched in ranges on the workers and the hits joined in list order.
    const std::size_t ranges = (properties.size() + range - 1) / range;
    // With 2500 properties and a range of 1000 there are three parts, the last from 2000 to 2500.
    // Each range fills only its own part, so the hits need no lock, and joining the parts by
    // number keeps list order whichever worker finishes first.
    std::vector<std::vector<SearchResult>> parts(ranges);
    run_each(host::default_worker_count(), ranges,
             [&](std::size_t k) { search(k * range, std::min((k + 1) * range, properties.size()), parts[k]); });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    hits.reserve(total);
    for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(hits));
    return hits;
}

std::vector<std::size_t> replace_positions(const std::vector<Property>& properties, const SearchQuery& query) {
    const MeaningMatcher matcher(query, true);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (matcher.matches(properties[i])) positions.push_back(i);
    }
    return positions;
}

}  // namespace delva
