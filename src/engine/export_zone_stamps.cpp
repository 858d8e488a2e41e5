/*
 * Finds the parameter files and zone categories a document names, works out which of the files are
 * missing beside the source, and suggests zone files to copy the stamps from. The document is
 * scanned as raw text, and what stands between the tags is decoded, given forward slashes and
 * dropped unless it is a plain relative path. Whether a file is present is asked through a
 * function, so the rows and the warning share one test. The rows must be made before the warning,
 * which leaves out the files they cover; the user's choices are then checked against the same
 * rows. The folder is looked at here, and nothing in it is changed.
 */
#include "engine/export_detail.hpp"

#include <string.h>

#include <algorithm>
#include <unordered_set>

#include <utf8proc.h>

#include "util/lower_case.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

namespace {

// Empty pieces are kept: "/a" gives "" and "a", "a/" gives "a" and "", and an empty path gives one
// empty piece. is_usable_location relies on this to notice a root, a doubled slash or a trailing
// one. The pieces are views into `path`.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        out.push_back(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
        if (slash == std::string_view::npos) return out;
        begin = slash + 1;
    }
}

// Component by component: "/" sorts before every byte a component can hold.
bool location_less(const std::string& a, const std::string& b) {
    // Plain byte order would put "A-b" before "A/b", because "-" is the smaller byte. Here the
    // slash wins, so what lies in folder "A" comes before its sibling "A-b".
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/' || b[i] == '/') return a[i] == '/';
        // The casts keep the bytes of accented UTF-8 letters after ASCII also where char is
        // signed.
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    // With the common part equal the shorter text comes first, and two identical texts give false,
    // as the strict ordering of std::sort requires.
    return a.size() < b.size();
}

// Element text with its references decoded; none for markup or a reference to anything but
// the five entities and characters.
std::optional<std::string> decode_xml_text(std::string_view text) {
    // Text and references arrive as separate events and are joined in order. An event of another
    // kind refuses the whole text, so a caller gets the full value or none, not the part before
    // the markup.
    xml::Reader reader(text);
    std::string out;
    for (;;) {
        const xml::Event& ev = reader.next();
        switch (ev.kind) {
            case xml::EventKind::Text: xml::append_text(out, ev.text); break;
            case xml::EventKind::Reference:
                if (ev.ref == xml::RefKind::Unknown) return std::nullopt;
                out.append(ev.text);
                break;
            case xml::EventKind::End: return out;
            default: return std::nullopt;
        }
    }
}

// What stands between an element's tags, trimmed and decoded, and trimmed again.
std::optional<std::string> element_text(std::string_view inner) {
    // The first trim sees the raw text; the second removes whitespace that was written as a
    // character reference and appears only after decoding.
    auto decoded = decode_xml_text(xml::trim(inner));
    if (!decoded) return std::nullopt;
    return std::string(xml::trim(*decoded));
}

// The first `needle` in `text` from `from` on. Faster than string_view::find on XML, whose
// every "<" would start a comparison there.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0) {
    // Past the end, the unsigned length below would wrap around to a huge number.
    if (from > text.size()) return std::string_view::npos;
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// Letters and digits of any script.
bool is_alphanumeric(utf8proc_int32_t cp) {
    // Combining marks are not in the list, so an accent stored as a character of its own ends a
    // run of letters, while a precomposed accented letter does not.
    switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: return true;
        default: return false;
    }
}

}  // namespace

// Has to run before is_usable_location, which refuses backslashes: "AddPars\a.xml" passes as
// "AddPars/a.xml".
std::string export_detail::with_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Appends in document order and keeps repeats, so the locations of several texts can be gathered
// in one list before a single call of sorted_locations. An opening tag that carries attributes
// does not match.
void export_detail::add_locations(std::string_view text, std::vector<std::string>& out) {
    constexpr std::string_view kOpen = "<Location>", kClose = "</Location>";
    for (std::size_t at = find_text(text, kOpen); at != std::string_view::npos;) {
        const std::size_t begin = at + kOpen.size();
        const std::size_t end = find_text(text, kClose, begin);
        // Without a closing tag from here on no later element can be complete either, so the scan
        // ends and keeps what it has.
        if (end == std::string_view::npos) return;
        // The next element is looked up before this one is judged, so the `continue` below moves
        // on instead of meeting the same element again.
        at = find_text(text, kOpen, end + kClose.size());
        auto decoded = element_text(text.substr(begin, end - begin));
        if (!decoded) continue;
        std::string location = with_slashes(std::move(*decoded));
        if (is_usable_location(location)) out.push_back(std::move(location));
    }
}

// std::unique drops only equal neighbours, so the sort has to come first.
std::vector<std::string> export_detail::sorted_locations(std::vector<std::string> locations) {
    std::sort(locations.begin(), locations.end(), location_less);
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
    return locations;
}

// The space in the opening needle limits the scan to tags with attributes and keeps out elements
// whose names merely begin the same way. A block therefore starts with the attributes and runs up
// to the closing tag. Blocks are views, so `text` must outlive `out`. False means a category was
// not closed; the blocks before it stay in `out`.
bool export_detail::add_zone_blocks(std::string_view text, std::vector<std::string_view>& out) {
    constexpr std::string_view kOpen = "<RoomCategory ", kClose = "</RoomCategory>";
    for (std::size_t at = find_text(text, kOpen); at != std::string_view::npos;) {
        const std::size_t end = find_text(text, kClose, at + kOpen.size());
        if (end == std::string_view::npos) return false;
        out.push_back(text.substr(at + kOpen.size(), end - at - kOpen.size()));
        at = find_text(text, kOpen, end + kClose.size());
    }
    return true;
}

// "/in/model.xml" gives "/in". A bare "model.xml" has no parent path and gives none, so the
// program's working directory is not taken for the source's folder.
std::optional<fs::path> export_detail::source_folder_of(const std::optional<std::string>& source_path) {
    if (!source_path || source_path->empty()) return std::nullopt;
    fs::path folder = fs::path(*source_path).parent_path();
    if (folder.empty()) return std::nullopt;
    return folder;
}

// Folds the other outcomes of find_inside into false; check_zone_stamp_choices calls find_inside
// itself because it has to tell a file outside the folder from one that is absent.
bool export_detail::is_file_inside(const fs::path& folder, const std::string& location) {
    return files::find_inside(folder, location).kind == files::InsideFolder::Kind::Inside;
}

// "AddPars/a.xml" passes; "/a.xml" and "AddPars//a.xml" fail on an empty component, and
// "AddPars/../a.xml" fails on "..". This looks at the text alone, so links on disk are left to
// find_inside.
bool is_usable_location(std::string_view location) {
    if (location.empty()) return false;
    for (std::string_view c : components(location)) {
        if (c.empty() || c == "." || c == "..") return false;
        // A drive ("C:") or a stream name, and the separators of other systems.
        if (c.find_first_of(":\\") != std::string_view::npos || c.find('\0') != std::string_view::npos) return false;
    }
    return true;
}

std::vector<std::string> referenced_locations(std::string_view document) {
    std::vector<std::string> out;
    add_locations(document, out);
    return sorted_locations(std::move(out));
}

// The first match counts at whatever depth it stands. An empty element gives an empty string,
// while a missing, unclosed or undecodable one gives none; zone_rows treats the two differently.
std::optional<std::string> child_element_text(std::string_view text, std::string_view element) {
    const std::string open = fmt::format("<{}>", element);
    const std::string close = fmt::format("</{}>", element);
    const std::size_t begin = text.find(open);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = text.find(close, begin + open.size());
    if (end == std::string_view::npos) return std::nullopt;
    return element_text(text.substr(begin + open.size(), end - begin - open.size()));
}

std::vector<ZoneStampCandidate> zone_addpars_entries(const std::optional<fs::path>& source_folder) {
    std::vector<ZoneStampCandidate> out;
    if (!source_folder) return out;
    std::error_code ec;
    // With an error code the constructor does not throw, so a source without an "AddPars" folder
    // simply offers no candidates.
    fs::directory_iterator it(*source_folder / "AddPars", ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || type_ec) continue;
        const std::string name = it->path().filename().string();
        // The prefix takes seven characters and the extension four, which makes 11 the shortest
        // name and keeps the subtraction below from wrapping. "Zone - Flat.xml" has 15, so its
        // label is the 15 - 11 = 4 characters from position 7, "Flat".
        if (name.size() < 11 || !name.starts_with("Zone - ") || !name.ends_with(".xml")) continue;
        // A zone file that links out of the source folder is offered by nobody.
        if (!is_file_inside(*source_folder, "AddPars/" + name)) continue;
        out.push_back({"AddPars/" + name, name.substr(7, name.size() - 11)});
    }
    std::vector<std::string> keys;
    // Indices are sorted instead of the entries, so a label is lower-cased once and not at every
    // comparison. Labels that differ only in case keep the order in which the directory listed
    // them.
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        keys.push_back(lower_case(out[i].label));
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<ZoneStampCandidate> sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::unordered_set<std::string> word_set(std::string_view text) {
    std::unordered_set<std::string> words;
    std::string word;
    const auto* s = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    auto flush = [&] {
        if (!word.empty()) words.insert(lower_case(word));
        word.clear();
    };
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(s, left, &cp);
        // An invalid byte ends the word and is stepped over alone. The step is thus at least one
        // byte, which lets the loop finish on text that is not UTF-8.
        if (n <= 0) {
            flush();
            n = 1;
        } else if (is_alphanumeric(cp)) {
            word.append(reinterpret_cast<const char*>(s), static_cast<std::size_t>(n));
        } else {
            flush();
        }
        s += n;
        left -= n;
    }
    flush();
    return words;
}

std::optional<std::string> zone_stamp_candidate_rows(const std::vector<ZoneStampCandidate>& candidates,
                                                     std::string_view name, const std::optional<std::string>& stamp) {
    std::optional<std::string> key;
    if (stamp) {
        std::string_view s = *stamp;
        while (s.ends_with(".gsm")) s.remove_suffix(4);
        key = lower_case(s);
    }
    // Words are compared as sets, so a word repeated in a label counts once.
    const std::unordered_set<std::string> name_words = word_set(name);
    const ZoneStampCandidate* best = nullptr;
    std::pair<bool, std::size_t> best_score{false, 0};
    for (const ZoneStampCandidate& c : candidates) {
        const bool suffix = key && lower_case(c.label).ends_with(fmt::format(" - {}", *key));
        std::size_t shared = 0;
        for (const std::string& w : word_set(c.label)) shared += name_words.count(w);
        // Pairs compare their first member first, so a label ending in the stamp's name beats one
        // without it however many words the latter shares: (true, 0) is above (false, 5).
        const std::pair<bool, std::size_t> score{suffix, shared};
        // The first candidate is taken even with a score of (false, 0). After it only a strictly
        // better score replaces the best, which leaves a tie to the earlier candidate.
        if (!best || score > best_score) {
            best = &c;
            best_score = score;
        }
    }
    if (!best) return std::nullopt;
    return best->file;
}

// The folder is captured by value because the returned function outlives this call. Without a
// folder it reports every location as missing.
PresentBesideSource export_detail::present_beside(const std::optional<fs::path>& folder) {
    return [folder](const std::string& location) { return folder && is_file_inside(*folder, location); };
}

std::vector<ZoneStampPlan> export_detail::zone_rows(const std::vector<std::string_view>& blocks,
                                                    const std::optional<std::string>& source_path,
                                                    const PresentBesideSource& present) {
    // Listing waits for the first missing file, so a complete source folder costs no directory
    // scan here.
    std::optional<std::vector<ZoneStampCandidate>> candidates;  // listed for the first row
    std::vector<ZoneStampPlan> rows;
    std::unordered_set<std::string> seen;
    for (std::string_view block : blocks) {
        auto location = child_element_text(block, "Location");
        if (!location) continue;
        std::string file = with_slashes(std::move(*location));
        if (!is_usable_location(file)) continue;
        if (present(file)) continue;
        // Categories that share a stamp file need one choice between them, so the row comes from
        // the first category naming it.
        if (!seen.insert(file).second) continue;

        if (!candidates) candidates = zone_addpars_entries(source_folder_of(source_path));
        ZoneStampPlan row;
        if (auto index = child_element_text(block, "Index")) row.index = parse_u32(*index).value_or(0);
        row.name = child_element_text(block, "Name").value_or("");
        row.stamp = child_element_text(block, "StampFileName");
        // An empty stamp name would make the suggestion look for labels ending in a bare " - ", so
        // it counts as no stamp.
        if (row.stamp && row.stamp->empty()) row.stamp.reset();
        row.file = std::move(file);
        row.candidates = *candidates;
        row.suggested = zone_stamp_candidate_rows(*candidates, row.name, row.stamp);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> export_detail::missing_warning(const std::vector<std::string>& locations,
                                                          const std::vector<ZoneStampPlan>& rows,
                                                          const PresentBesideSource& present) {
    std::vector<std::string_view> missing;
    for (const std::string& location : locations) {
        if (present(location)) continue;
        // A file with a row is to be supplied by the user's choice, so the warning does not count
        // it.
        if (std::any_of(rows.begin(), rows.end(), [&location](const ZoneStampPlan& r) { return r.file == location; })) {
            continue;
        }
        missing.push_back(location);
    }
    if (missing.empty()) return std::nullopt;
    return fmt::format(
        "Faltam {} ficheiros da pasta AddPars junto do XML de origem (por exemplo «{}»). Para os levar, volte a "
        "carregar o XML a partir da pasta onde o Archicad o exportou",
        missing.size(), missing.front());
}

std::vector<ZoneStampPlan> read_zone_stamps(std::string_view document, const std::optional<std::string>& source_path) {
    std::vector<std::string_view> blocks;
    // The result is not needed here: the blocks before an unclosed category still give their rows.
    add_zone_blocks(document, blocks);
    return zone_rows(blocks, source_path, present_beside(source_folder_of(source_path)));
}

std::optional<std::string> missing_files_warning(std::string_view document, const std::optional<std::string>& source_path,
                                                 const std::vector<ZoneStampPlan>& rows) {
    return missing_warning(referenced_locations(document), rows, present_beside(source_folder_of(source_path)));
}

Status check_zone_stamp_choices(const std::vector<ZoneStampPlan>& rows, const ZoneStampChoices& choices,
                                const std::optional<std::string>& source_path) {
    const std::optional<fs::path> folder = source_folder_of(source_path);
    std::vector<std::string_view> unsatisfied;
    for (const ZoneStampPlan& row : rows) {
        auto chosen = choices.find(row.file);
        // Without a source folder there is nothing to copy from, so each row counts as unanswered
        // whatever was chosen.
        if (chosen == choices.end() || !is_usable_location(chosen->second) || !folder) {
            unsatisfied.push_back(row.name);
            continue;
        }
        const files::InsideFolder found = files::find_inside(*folder, chosen->second);
        // A choice outside the folder ends the check at once with its own message, even when
        // earlier rows lack a choice. Those are gathered instead, so that one message names them
        // together.
        if (found.kind == files::InsideFolder::Kind::Outside) {
            return fail(fmt::format("Erro ao copiar {}: {}", (*folder / chosen->second).string(), kStampOutside));
        }
        if (found.kind != files::InsideFolder::Kind::Inside) unsatisfied.push_back(row.name);
    }
    if (unsatisfied.empty()) return {};
    return fail(fmt::format("Escolha a zona de onde copiar o selo para: {}", fmt::join(unsatisfied, ", ")));
}

}  // namespace delva
