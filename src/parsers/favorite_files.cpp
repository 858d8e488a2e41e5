/*
 * Turns exported favourite XML files into parameter lists and display entries. A folder scan sends
 * each path through parse_add_pars, which yields typed values, then parse_favorite_file, which
 * cuts names out of the file name, and scan_favorite_file, which reduces the parameters to a
 * count. When an "AddPars" subfolder exists, names from the lists beside it replace those cut from
 * the file names. Both sides of that lookup go through compose_nfc, so they must keep using it
 * together. Parsing runs on workers that share only the compiled name pattern and result slots of
 * their own.
 */
#include "parsers/favorite_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include "host/core/host.hpp"
#include "host/core/log.hpp"
#include "models/json.hpp"
#include "parsers/xml_reader.hpp"
#include "util/files.hpp"
#include "util/lower_case.hpp"
#include "util/numbers.hpp"
#include "util/work_queue.hpp"

namespace delva {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "delva_lib::parsers::xml";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_float_type(std::string_view t) { return t == "Angle" || t == "Length" || t == "RealNum"; }

// Types whose value is read as a whole number; a type in none of these three groups is typed by
// the look of its text in typed_value.
bool is_integer_type(std::string_view t) {
    static constexpr std::string_view kTypes[] = {
        "Pen",     "Fill",     "Zone",     "Layer",    "Integer",   "Surface",    "Texture",     "Profile",
        "Section", "PenColor", "LineType", "Material", "Composite", "Renovation", "FillPattern", "BuildingMaterial"};
    return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

bool is_text_type(std::string_view t) { return t == "Title" || t == "String" || t == "Dictionary"; }

// Two different empties: nullopt means the text is no number and the caller keeps it as text,
// while JSON null stands for a parsed infinity or NaN, which JSON numbers cannot express.
std::optional<json::Value> float_value(std::string_view text) {
    auto d = parse_float(text);
    if (!d) return std::nullopt;
    return std::isfinite(*d) ? json::Value::floating(*d) : json::Value::null();
}

// The declared type picks the conversion, and a numeric text that will not convert is kept as a
// string, so a malformed value still reaches the result.
json::Value typed_value(std::string_view type, const std::string& text) {
    if (is_float_type(type)) {
        if (auto v = float_value(text)) return *v;
        return json::Value::string(text);
    }
    if (is_integer_type(type)) {
        if (auto i = parse_i64(text)) return json::Value::integer(*i);
        return json::Value::string(text);
    }
    if (is_text_type(type)) return json::Value::string(text);
    // Never falls back to text: a single character is true only as "1", anything else only as
    // "true" in any case, so "0", "yes" and an empty value all give false.
    if (type == "Boolean") return json::Value::boolean(text.size() == 1 ? text == "1" : is_true_text(text));
    // For an unlisted type the integer is tried first, so "3" becomes the integer 3 and not the
    // float 3.0.
    if (auto i = parse_i64(text)) return json::Value::integer(*i);
    if (auto v = float_value(text)) return *v;
    return json::Value::string(text);
}

// Removes at most one mark and returns a view of the same bytes, so the caller's text must outlive
// it.
std::string_view without_bom(std::string_view text) { return text.starts_with(kBom) ? text.substr(kBom.size()) : text; }

// A reference of kind Unknown adds nothing and is no error; the text on either side of it simply
// joins.
void append_reference(std::string& out, const xml::Event& ev) {
    if (ev.ref != xml::RefKind::Unknown) out.append(ev.text);
}

// A value from a CDATA section may be wrapped in double quotes.
std::string value_text(std::string_view raw, bool from_cdata) {
    // Trimming comes before the quote test so that line breaks around the quotes do not hide them;
    // blanks inside the quotes are kept. One pair is removed at most, and a lone quote stays
    // because nothing is left after it to close the pair.
    std::string_view v = xml::trim(raw);
    if (from_cdata && v.starts_with('"')) {
        const std::string_view rest = v.substr(1);
        if (!rest.empty() && rest.ends_with('"')) v = rest.substr(0, rest.size() - 1);
    }
    return std::string(v);
}

// The result has at least one part, so front() and back() are valid for callers. "A - B-C" gives
// "A" and "B-C", since the hyphen counts only with a space on both sides; empty parts are kept.
std::vector<std::string> split_parts(std::string_view base) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = base.find(" - ", from);
        if (at == std::string_view::npos) break;
        parts.emplace_back(base.substr(from, at - from));
        from = at + 3;
    }
    parts.emplace_back(base.substr(from));
    return parts;
}

// Sorted by name bytes, so that a scan answers the same order on every file system.
Result<std::vector<fs::path>, std::string> list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(json::repair_utf8(ec.message()));
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : it) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return entries;
}

// Exact case only: "a.XML" is not taken, nor is a file named just ".xml", which has no extension
// by the path rules.
bool has_xml_extension(const fs::path& p) { return p.extension().native() == ".xml"; }

// Whether the entry `p` of `folder` stays inside it: false for a file its links lead out of.
bool is_inside(const fs::path& folder, const fs::path& p) {
    // Only the last component is passed, so the lookup starts from the folder itself. Every answer
    // but Outside passes here, leaving other troubles to the later read.
    return files::find_inside(folder, p.filename()).kind != files::InsideFolder::Kind::Outside;
}

// The folder's "AddPars" subfolder: the exact name first, then any spelling of it.
std::optional<fs::path> add_pars_folder(const fs::path& folder) {
    const fs::path exact = folder / "AddPars";
    if (files::path_exists(exact)) return exact;
    auto entries = list_folder(folder);
    // With no listing the answer is "no subfolder"; the scan then lists the folder itself and
    // reports the failure from there.
    if (!entries.ok()) return std::nullopt;
    for (const fs::path& p : entries.value()) {
        std::error_code ec;
        // The error code form makes an entry that cannot be examined count as no directory instead
        // of throwing. Entries are sorted, so among several spellings the first by bytes wins.
        if (lower_case(p.filename().native()) == "addpars" && fs::is_directory(p, ec)) return p;
    }
    return std::nullopt;
}

}  // namespace

// The prefixes are compared with case, so "GS_x" is an ordinary parameter; either the name or the
// type alone is enough.
bool is_special_parameter(std::string_view name, std::string_view type) {
    return name.starts_with("gs_") || name.starts_with("ac_") || name.starts_with("AC_") || type == "Title";
}

bool is_true_text(std::string_view text) {
    // The length is tested first because this std::equal takes its length from the first range
    // alone and would run past the literal on a longer text.
    return text.size() == 4 && std::equal(text.begin(), text.end(), "true",
                                           [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

// The lazy group grows only until the optional suffixes reach the end, so one trailing number is
// dropped: "Door_1_2" gives "Door_1". It needs at least one character, so "_12" stays whole. The
// pattern is built once and matched from several workers at a time, which RE2 allows on a const
// object.
std::string clean_object_name(std::string_view text) {
    // RE2's \d is ASCII only; a name may end in any decimal digits.
    static const RE2 kPattern(R"(^(.+?)(?:\.gsm)?(?:_\p{Nd}+)?$)");
    std::string first;
    if (RE2::FullMatch(text, kPattern, &first)) {
        log::debug(kTarget, "clean_object_name: '{}' -> '{}'", text, first);
        return first;
    }
    // Reached when the pattern does not match, as for an empty text, one with a line break, or
    // bytes that are not UTF-8.
    if (text.ends_with(".gsm")) return std::string(text.substr(0, text.size() - 4));
    return std::string(text);
}

// An accented letter may be stored as one code point or as a letter plus a combining mark;
// composing makes both spellings the same map key.
std::string compose_nfc(std::string_view text) {
    if (!json::is_valid_utf8(text)) return std::string(text);
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0) return std::string(text);
    // utf8proc allocates the buffer with malloc, so it must go to free. It is owned before the
    // string is built, as that allocation can throw.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

// Works as a small state machine: `type` and `name` describe the open parameter element, and
// `buffer` is set only inside a Value, so text elsewhere is ignored. <Length
// Name="A"><Value>1.5</Value></Length> gives name "A", type "Length" and the float 1.5.
Result<std::vector<FavoriteParameter>, AppError> parse_add_pars_text(std::string_view text) {
    xml::Reader reader(without_bom(text));
    std::optional<std::string> type, name, buffer;
    bool from_cdata = false;
    std::vector<FavoriteParameter> out;
    for (;;) {
        const xml::Event& ev = reader.next();
        switch (ev.kind) {
            case xml::EventKind::End: return out;
            case xml::EventKind::Error:
                // An error discards the parameters gathered so far; no partial list is returned.
                return fail(AppError::parse(fmt::format("Erro ao fazer parse do AddPars: {}", ev.text)));
            case xml::EventKind::StartTag:
                // These wrap or accompany parameters. Letting them through would overwrite `type`
                // with a tag that is not a parameter.
                if (ev.name == "AddPar" || ev.name == "Parameters" || ev.name == "Description" || ev.name == "Flags") break;
                if (ev.name == "Value") {
                    buffer.emplace();
                    from_cdata = false;
                    break;
                }
                // Any remaining tag is taken as a parameter, with its own tag name as the type.
                type = std::string(ev.name);
                for (xml::AttributeCursor attrs(ev); auto a = attrs.next();) {
                    if (a->name != "Name") continue;
                    // A Name that cannot be decoded becomes an empty name, which still counts as
                    // present, so the parameter is kept.
                    name = xml::decode_attribute_value(a->raw_value).value_or(std::string());
                    break;
                }
                break;
            case xml::EventKind::Text:
                if (buffer) xml::append_text(*buffer, ev.text);
                break;
            case xml::EventKind::CData:
                if (buffer) {
                    xml::append_text(*buffer, ev.text);
                    // One CDATA section marks the whole value, even when plain text surrounds it.
                    from_cdata = true;
                }
                break;
            case xml::EventKind::Reference:
                if (buffer) append_reference(*buffer, ev);
                break;
            case xml::EventKind::EndTag:
                // The parameter is added when its Value closes, not when its own element does: an
                // element without a Value adds nothing, and one with two adds two entries. A Value
                // outside a named parameter is dropped.
                if (ev.name == "Value" && buffer) {
                    std::string v = value_text(*buffer, from_cdata);
                    buffer.reset();
                    if (type && name) out.push_back(FavoriteParameter{*name, *type, typed_value(*type, v)});
                }
                // Forgetting both here keeps a later stray Value from being credited to this
                // parameter.
                if (type && ev.name == *type) {
                    type.reset();
                    name.reset();
                }
                break;
            default: break;
        }
    }
}

Result<std::vector<FavoriteParameter>, AppError> parse_add_pars(const fs::path& path) {
    // A path may hold any bytes, so a repaired copy is used in messages while the original opens
    // the file.
    const std::string shown = json::repair_utf8(path.string());
    auto bytes = files::read_regular_file(path, kMaxFavoriteFileBytes);
    if (!bytes.ok()) return fail(AppError::parse(fmt::format("Erro ao ler ficheiro AddPars {}: {}", shown, bytes.error())));
    // Checked here because parse_add_pars_text does no such check on the text it is given.
    if (!json::is_valid_utf8(bytes.value())) {
        return fail(AppError::parse(
            fmt::format("Erro ao ler ficheiro AddPars {}: stream did not contain valid UTF-8", shown)));
    }
    return parse_add_pars_text(bytes.value());
}

// The content is parsed first, so a file that fails gets no names. "Favorite - 3 - Big - Red -
// Door.gsm_12.xml" splits into five parts and gives favourite "Big - Red", object "Door" and
// "Door.gsm".
Result<ParsedFavorite, AppError> parse_favorite_file(const fs::path& path) {
    DELVA_TRY(std::vector<FavoriteParameter> parameters, parse_add_pars(path));
    std::string name = path.filename().native();
    name = name.empty() || !json::is_valid_utf8(name) ? std::string("unknown") : compose_nfc(name);
    // `base` is a view into `name`, which must not change from here on.
    const std::string_view base = std::string_view(name).ends_with(".xml")
                                      ? std::string_view(name).substr(0, name.size() - 4)
                                      : std::string_view(name);
    log::debug(kTarget, "Extraindo nomes de ficheiro: '{}' (base: '{}')", name, base);
    const std::vector<std::string> parts = split_parts(base);
    log::debug(kTarget, "Partes divididas ({} partes): {}", parts.size(), parts);
    ParsedFavorite f;
    // One separator is too few to tell a favourite from an object, so "Door - Oak.xml" names both
    // "Door - Oak".
    if (parts.size() <= 2) {
        f.object_name = clean_object_name(base);
        f.favorite_name = f.object_name;
        log::debug(kTarget, "Fallback: object_name='{}'", f.object_name);
    } else {
        f.object_name = clean_object_name(parts.back());
        // Four parts guarantee that something remains once the first two and the last are dropped.
        // "Favorite - Oak - Door" has three and takes the other branch, giving "Oak".
        if (parts.front() == "Favorite" && parts.size() >= 4) {
            f.favorite_name = fmt::format("{}", fmt::join(parts.begin() + 2, parts.end() - 1, " - "));
        } else {
            f.favorite_name = parts[parts.size() - 2];
        }
        log::debug(kTarget, "Extraído: favorite_name='{}', gsm_name='{}', object_name='{}'", f.favorite_name,
                   parts.back(), f.object_name);
    }
    f.gsm_name = f.object_name + ".gsm";
    f.parameters = std::move(parameters);
    return f;
}

// Keeps only the count of ordinary parameters, not their values. The name set here is provisional:
// scan_favorites_folder may replace it.
Result<FavoriteFile, AppError> scan_favorite_file(const fs::path& path) {
    DELVA_TRY(ParsedFavorite f, parse_favorite_file(path));
    const auto count = std::count_if(f.parameters.begin(), f.parameters.end(), [](const FavoriteParameter& p) {
        return !is_special_parameter(p.name, p.param_type);
    });
    return FavoriteFile{f.favorite_name, f.gsm_name, f.object_name, static_cast<std::uint64_t>(count),
                        json::repair_utf8(path.string())};
}

void read_favorite_names_text(std::string_view text, std::map<std::string, std::string>& names) {
    xml::Reader reader(without_bom(text));
    std::string buffer;
    std::optional<std::string> current;
    std::vector<std::string> locations;
    for (;;) {
        const xml::Event& ev = reader.next();
        // A broken list is not reported; names from favourites closed before the fault stay in
        // `names`.
        if (ev.kind == xml::EventKind::End || ev.kind == xml::EventKind::Error) return;
        switch (ev.kind) {
            // Cleared at every start and end tag, so the buffer holds only the text since the
            // latest tag.
            case xml::EventKind::StartTag: buffer.clear(); break;
            case xml::EventKind::Text: xml::append_text(buffer, ev.text); break;
            case xml::EventKind::Reference: append_reference(buffer, ev); break;
            case xml::EventKind::EndTag: {
                // At an end tag the open elements still include the one being closed, which the
                // path tests below rely on.
                const auto& open = reader.open_elements();
                const auto is = [&](std::initializer_list<std::string_view> path) {
                    return open.size() == path.size() && std::equal(open.begin(), open.end(), path.begin());
                };
                if (is({"Favorites", "Favorite", "Name"})) {
                    // The full path is required so that a Name deeper in the favourite is not
                    // mistaken for its display name; Location is matched by its parent alone, at
                    // any depth.
                    current = std::string(xml::trim(buffer));
                } else if (open.size() >= 2 && open[open.size() - 2] == "UserGDLParamList" && open.back() == "Location") {
                    std::string location(xml::trim(buffer));
                    // Both separators are accepted, so "C:\Lib\Door.xml" and "Lib/Door.xml" both
                    // leave "Door.xml".
                    std::replace(location.begin(), location.end(), '\\', '/');
                    const std::size_t slash = location.rfind('/');
                    locations.push_back(slash == std::string::npos ? location : location.substr(slash + 1));
                } else if (is({"Favorites", "Favorite"})) {
                    // Joined only when the favourite closes, so Name and Location may come in
                    // either order. A favourite without a name adds nothing, and a later one
                    // naming the same file replaces the earlier.
                    if (current && !current->empty()) {
                        for (const std::string& l : locations) names[compose_nfc(l)] = *current;
                    }
                    locations.clear();
                    current.reset();
                }
                buffer.clear();
                break;
            }
            default: break;
        }
    }
}

// Names are optional to a scan, so a folder or file that cannot be used is passed over silently.
// When two lists name the same file, the later in listing order wins.
std::map<std::string, std::string> read_favorite_names(const fs::path& folder) {
    std::map<std::string, std::string> names;
    auto entries = list_folder(folder);
    if (!entries.ok()) return names;
    for (const fs::path& p : entries.value()) {
        if (!has_xml_extension(p) || !is_inside(folder, p)) continue;
        auto text = files::read_regular_file(p, kMaxFavoriteFileBytes);
        if (!text.ok() || !json::is_valid_utf8(text.value())) continue;
        read_favorite_names_text(text.value(), names);
    }
    return names;
}

std::vector<fs::path> favorites_folder_files(const fs::path& folder) {
    std::vector<fs::path> out;
    auto add_xml_of = [&out](const fs::path& listed) {
        auto entries = list_folder(listed);
        if (!entries.ok()) return;
        for (const fs::path& p : entries.value()) {
            if (has_xml_extension(p) && is_inside(listed, p)) out.push_back(p);
        }
    };
    const std::optional<fs::path> add_pars = add_pars_folder(folder);
    // Without the subfolder the line below already covers the folder, and adding it here as well
    // would list its files twice.
    if (add_pars) add_xml_of(folder);
    add_xml_of(add_pars.value_or(folder));
    return out;
}

// A file that fails to parse is logged and left out, while a missing or unlistable folder fails
// the scan.
Result<std::vector<FavoriteFile>, AppError> scan_favorites_folder(const std::string& folder_path) {
    const fs::path folder(folder_path);
    if (!files::path_exists(folder)) return fail(AppError::file_not_found(folder_path));
    const std::optional<fs::path> add_pars = add_pars_folder(folder);
    const fs::path listed = add_pars.value_or(folder);
    // Without the subfolder the XML files here are the parameter files themselves, so there are no
    // separate lists to read.
    const std::map<std::string, std::string> names =
        add_pars ? read_favorite_names(folder) : std::map<std::string, std::string>{};
    auto entries = list_folder(listed);
    if (!entries.ok()) {
        return fail(AppError::parse(
            fmt::format("Erro ao ler pasta {}: {}", json::repair_utf8(listed.string()), entries.error())));
    }
    std::vector<fs::path> paths;
    for (const fs::path& p : entries.value()) {
        if (!has_xml_extension(p)) continue;
        // A favourite is read from inside its folder only: a link to a file elsewhere would
        // bring values from a file nobody chose as a favourite.
        if (!is_inside(listed, p)) {
            log::warn(kTarget, "Favorito ignorado ({}): fora da pasta dos favoritos", json::repair_utf8(p.string()));
            continue;
        }
        paths.push_back(p);
    }
    // The files are read and parsed on the workers, each on its own; what they give is taken in
    // the listing order below, as if read one after another (a failure thrown included).
    std::vector<std::optional<Result<FavoriteFile, AppError>>> scanned(paths.size());
    // Both vectors get their full size before any task starts and are not resized; each index is
    // written by one task, so no lock is needed.
    std::vector<std::exception_ptr> thrown(paths.size());
    {
        constexpr std::size_t kFilesPerTask = 16;
        // Rounds up: 40 files make (40 + 15) / 16 = 3 tasks and at most 3 workers. The minimum of
        // 1 keeps the worker count from being capped at zero for an empty folder.
        const std::size_t tasks = std::max<std::size_t>((paths.size() + kFilesPerTask - 1) / kFilesPerTask, 1);
        WorkQueue queue(static_cast<unsigned>(std::min<std::size_t>(host::default_worker_count(), tasks)));
        for (std::size_t begin = 0; begin < paths.size(); begin += kFilesPerTask) {
            // `begin` is copied because the loop changes it before the task may run; the rest is
            // captured by reference and outlives the wait below.
            queue.push([&, begin] {
                for (std::size_t i = begin; i < std::min(begin + kFilesPerTask, paths.size()); ++i) {
                    try {
                        scanned[i].emplace(scan_favorite_file(paths[i]));
                    } catch (...) {
                        // Held in the file's slot so that one failure does not stop the rest of
                        // the batch.
                        thrown[i] = std::current_exception();
                    }
                }
            });
        }
        // No slot may be read before this returns.
        queue.wait();
    }
    std::vector<FavoriteFile> out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Must come before the slot is dereferenced, since a file that threw left it empty. Going
        // by index makes the first failure in listing order the one raised, whichever worker
        // finished first.
        if (thrown[i]) std::rethrow_exception(thrown[i]);
        const fs::path& p = paths[i];
        auto& file = *scanned[i];
        if (!file.ok()) {
            log::warn(kTarget, "Favorito ignorado ({}): {}", json::repair_utf8(p.string()), file.error().message());
            continue;
        }
        if (!names.empty()) {
            // A file with no entry in the lists keeps the name taken from its file name.
            if (auto it = names.find(compose_nfc(p.filename().native())); it != names.end()) file.value().name = it->second;
        }
        out.push_back(std::move(file).value());
    }
    // Each name is lowered once here instead of at every comparison, and the index leads back to
    // its entry.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(lower_case(out[i].name), i);
    // Stable, so names differing only in case, such as "Oak" and "oak", stay in listing order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FavoriteFile> sorted;
    sorted.reserve(out.size());
    // Each index occurs once among the keys, so no entry is moved from twice.
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

}  // namespace delva
