#pragma once

// One side's attribute list: the rows the pages show and pick from, built from the side's
// attribute file for its pen set, merged into the stored list on a rebuild, and compared with
// what the side showed before (the import report). Plain functions over values: no state,
// no lock.

#include <cstdint>
#include <optional>
#include <vector>

#include "models/attribute.hpp"
#include "models/import_report.hpp"
#include "parsers/attribute_file.hpp"

namespace delva {

// The rows of a file: with a pen table to show (`pen_table`'s table when given, else the
// file's first; none when there is no such table), "Pens" rows "-1" and "0" with description
// "X" and one row per pen; then every attribute in file order under its kind's label, the
// first attribute of each label preceded by a row of that label with index "0" and
// description "X". Every row gets a fresh id.
std::vector<Attribute> attribute_list_from_file(const AttributeFile& file, std::optional<std::uint32_t> pen_table);

// Only the "Pens" rows of that list: what a change of pen table rebuilds.
std::vector<Attribute> pen_rows_from_file(const AttributeFile& file, std::optional<std::uint32_t> pen_table);

// The stored list without the rows of every type that `rows` has, then `rows`: rebuilding
// only some types leaves the others alone. `rows` itself when nothing stored is kept.
std::vector<Attribute> merge_attribute_list(const std::vector<Attribute>& stored, std::vector<Attribute> rows);

// The pen table a freshly installed file shows: the remembered one when the file has it,
// else the file's first, else none.
std::optional<std::uint32_t> choose_pen_table(const AttributeFile& file, std::optional<std::uint32_t> remembered);

// Whether the file has a pen table of that index.
bool has_pen_table(const AttributeFile& file, std::uint32_t index);

// The comparison half of the import report: `rows` (a rebuilt list or part of one) against
// the stored rows of the same types, by the key type and index. Fills importedCount, types,
// added, removed and changed; the rest stays 0 and empty.
//
// When one key occurs several times on a side (a placeholder "0" and an attribute with index
// 0), the n-th new row of a key is compared with the n-th stored row of that key, so reading
// the same file again reports no change.
ImportReport compare_attribute_lists(const std::vector<Attribute>& stored, const std::vector<Attribute>& rows);

}  // namespace delva
