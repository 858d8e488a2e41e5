/*
 * Turns a parsed attribute file into display rows, splices rebuilt rows into a stored list and
 * reports how the two differ. The full list and the "Pens"-only rebuild share one builder for the
 * pen rows. Rows are matched by type and index text, and one key may occur more than once. A
 * comparison needs the stored list from before the merge, because merged rows would only match
 * themselves.
 */
#include "engine/attribute_list.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/uuid.hpp"

namespace delva {

namespace {

constexpr std::string_view kPlaceholder = "X";

Attribute row(std::string type, std::string index, std::string description, Color color = {}) {
    // The id is new on each build, so it can't match a row with its earlier self; the comparison
    // uses type and index instead.
    return Attribute{new_uuid_text(), std::move(type), std::move(index), std::move(description), color, false};
}

const XmlPenTable* find_pen_table(const AttributeFile& file, std::uint32_t index) {
    for (const XmlPenTable& t : file.pen_tables) {
        if (t.index == index) return &t;
    }
    return nullptr;
}

// Without a table to show there are no pen rows at all, not even the placeholders.
void append_pen_rows(std::vector<Attribute>& rows, const AttributeFile& file, std::optional<std::uint32_t> pen_table) {
    const XmlPenTable* table = nullptr;
    if (pen_table) {
        // A requested table that is missing leaves null, hence no pen rows; the first table does
        // not step in.
        table = find_pen_table(file, *pen_table);
    } else if (!file.pen_tables.empty()) {
        table = &file.pen_tables.front();
    }
    if (!table) return;
    rows.push_back(row(std::string(kPensRowType), "-1", std::string(kPlaceholder)));
    rows.push_back(row(std::string(kPensRowType), "0", std::string(kPlaceholder)));
    for (const XmlPen& pen : table->pens) {
        rows.push_back(row(std::string(kPensRowType), std::to_string(pen.index), pen.description, pen.color));
    }
}

// A row's key, type and index, as views into the row.
struct RowKey {
    // Both views dangle once the row is moved, changed or destroyed, so the keyed vectors must
    // stay untouched while a map holds keys.
    std::string_view type;
    std::string_view index;
    bool operator==(const RowKey&) const = default;
};
struct RowKeyHash {
    std::size_t operator()(const RowKey& k) const noexcept {
        std::size_t h = std::hash<std::string_view>()(k.type);
        // Shifting the first hash makes order count; a plain XOR would give 0 whenever type and
        // index are the same text.
        return h ^ (std::hash<std::string_view>()(k.index) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2));
    }
};
RowKey key_of(const Attribute& a) { return {a.type, a.index}; }

AttributeSummary summary_of(const Attribute& a) { return {a.type, a.index, a.description}; }

}  // namespace

std::vector<Attribute> pen_rows_from_file(const AttributeFile& file, std::optional<std::uint32_t> pen_table) {
    std::vector<Attribute> rows;
    append_pen_rows(rows, file, pen_table);
    // An element named "Pens" at attribute level is a kind whose label is "Pens" too: its rows
    // are "Pens" rows of the full list, so a pen-set change rebuilds them with the pens.
    bool placed = false;
    for (const XmlAttribute& a : file.attributes) {
        if (!a.kind.is_other() || a.kind.other_name != kPensRowType) continue;
        // This repeats the key "Pens"/"0" when a table was shown: pens 1 and 2 plus such an
        // element 5 give -1, 0, 1, 2, 0, 5.
        if (!placed) rows.push_back(row(std::string(kPensRowType), "0", std::string(kPlaceholder)));
        placed = true;
        rows.push_back(row(std::string(kPensRowType), std::to_string(a.index), a.name));
    }
    return rows;
}

std::vector<Attribute> attribute_list_from_file(const AttributeFile& file, std::optional<std::uint32_t> pen_table) {
    std::vector<Attribute> rows;
    rows.reserve(258 + file.attributes.size() + 16);
    append_pen_rows(rows, file, pen_table);

    // The placeholder goes by the type text, not by runs: a kind interrupted by another gets
    // one placeholder, before its first attribute.
    std::unordered_set<std::string> placed;
    for (const XmlAttribute& a : file.attributes) {
        std::string type = attribute_kind_label(a.kind);
        // `type` is copied here because the next line moves it away.
        if (placed.insert(type).second) rows.push_back(row(type, "0", std::string(kPlaceholder)));
        rows.push_back(row(std::move(type), std::to_string(a.index), a.name));
    }
    return rows;
}

std::vector<Attribute> merge_attribute_list(const std::vector<Attribute>& stored, std::vector<Attribute> rows) {
    // The views point into `rows`, so its strings may be moved only after the last lookup. Empty
    // `rows` name no type, and the stored list then comes back whole.
    std::unordered_set<std::string_view> types;
    for (const Attribute& r : rows) types.insert(r.type);
    std::size_t kept = 0;
    for (const Attribute& s : stored) kept += types.contains(s.type) ? 0 : 1;
    if (kept == 0) return rows;
    std::vector<Attribute> merged;
    merged.reserve(kept + rows.size());
    for (const Attribute& s : stored) {
        if (!types.contains(s.type)) merged.push_back(s);
    }
    // Rebuilt types go to the end: stored Layer, Pens, Fill with new Pens rows becomes Layer,
    // Fill, Pens.
    merged.insert(merged.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return merged;
}

bool has_pen_table(const AttributeFile& file, std::uint32_t index) { return find_pen_table(file, index) != nullptr; }

std::optional<std::uint32_t> choose_pen_table(const AttributeFile& file, std::optional<std::uint32_t> remembered) {
    // With tables 1 and 3, a remembered 3 stays, while a remembered 7 gives 1.
    if (remembered && has_pen_table(file, *remembered)) return remembered;
    if (!file.pen_tables.empty()) return file.pen_tables.front().index;
    return std::nullopt;
}

ImportReport compare_attribute_lists(const std::vector<Attribute>& stored, const std::vector<Attribute>& rows) {
    ImportReport report;

    std::vector<std::string> types;
    {
        std::unordered_set<std::string_view> seen;
        for (const Attribute& r : rows) {
            if (seen.insert(r.type).second) types.push_back(r.type);
        }
    }
    // Sorting must come before the views below are taken, since it moves the strings they point
    // into.
    std::sort(types.begin(), types.end());
    const std::unordered_set<std::string_view> type_set(types.begin(), types.end());

    std::unordered_map<RowKey, std::vector<const Attribute*>, RowKeyHash> old_rows;
    for (const Attribute& s : stored) {
        // Stored types without a new row are left out, so a type that vanished entirely is not
        // reported as removed.
        if (type_set.contains(s.type)) old_rows[key_of(s)].push_back(&s);
    }

    // A first load of these types: every row is added and nothing can be removed, so the
    // keys of the new rows are not needed.
    const bool any_old = !old_rows.empty();
    std::unordered_set<RowKey, RowKeyHash> new_keys;
    if (any_old) new_keys.reserve(rows.size());
    else report.added.reserve(rows.size());
    std::unordered_map<RowKey, std::size_t, RowKeyHash> occurrences;
    for (const Attribute& r : rows) {
        RowKey key = key_of(r);
        if (any_old) new_keys.insert(key);
        auto it = old_rows.find(key);
        if (it == old_rows.end()) {
            report.added.push_back(summary_of(r));
            continue;
        }
        std::size_t n = occurrences[key]++;
        // Surplus new rows compare with the last stored one: a single stored "X" against new "X"
        // and "Black" reports one change, X to Black, and no addition.
        const Attribute& old = *it->second[std::min(n, it->second.size() - 1)];
        const bool color_changed = old.color != r.color;
        if (color_changed || old.description != r.description) {
            // A change of colour alone is reported with equal old and new descriptions.
            report.changed.push_back(AttributeChange{r.type, r.index, old.description, r.description, color_changed});
        }
    }

    for (const Attribute& s : stored) {
        // Removal goes by key, so losing one of two rows with the same key reports nothing. On a
        // first load the type test already fails for each stored row, and the unfilled `new_keys`
        // is not consulted.
        if (type_set.contains(s.type) && !new_keys.contains(key_of(s))) report.removed.push_back(summary_of(s));
    }

    // Placeholder rows count too.
    report.imported_count = rows.size();
    report.types = std::move(types);
    return report;
}

}  // namespace delva
