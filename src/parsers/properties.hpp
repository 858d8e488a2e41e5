#pragma once

// The library's properties file: any JSON document in which every object that has "meaning"
// and at least one of "type" and "value" is one parameter default. The document is held as a
// free document (members sorted by key), so every walk visits objects in key order, whatever
// order the file had.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/app_error.hpp"
#include "models/json_free.hpp"
#include "models/property.hpp"
#include "util/result.hpp"

namespace delva {

// The largest properties file a load reads: a library's file stays far below it, and the
// free document's offsets are 32-bit.
inline constexpr std::uint64_t kMaxPropertiesFileBytes = std::uint64_t{1} << 30;

// An object with "meaning" and "type" or "value", whatever their JSON kinds.
bool is_property_object(json::FreeNode object);

// Appends the properties under `node`, depth first, arrays in order, objects in key order;
// a property object is one property when its "meaning" is a text, none otherwise, and its
// members are never walked (a property object inside another is not read).
void collect_properties_json(json::FreeNode node, std::vector<Property>& out);

// The properties of a whole text (the file's bytes, one leading byte-order mark allowed).
// The text is released as soon as it is parsed: a large file is not held twice. Failures:
// the JSON error ("Erro de JSON: {}"), and as properties errors "Nenhuma propriedade válida
// encontrada no JSON" when nothing is found and "o documento JSON ocuparia em memória mais de
// 3 vezes o tamanho do ficheiro" when the document would (the read stops there; a small text
// has 16 MiB whatever its shape).
Result<std::vector<Property>, AppError> parse_properties_text(std::string text);

// The file at `path` read (a regular file of at most kMaxPropertiesFileBytes, valid UTF-8:
// else "Erro ao ler ficheiro: {path}: {reason}") and parsed as above.
Result<std::vector<Property>, AppError> parse_properties_file(const std::string& path);

// The document as read: the file at `path` read and parsed, nothing walked yet.
Result<json::FreeDocument, AppError> read_properties_document(const std::string& path);

// Calls `visit` with every property object whose "meaning" is a text, in the order of the
// walk: the n-th call meets the object the n-th property was read from.
void for_each_property_object(json::FreeNode root, const std::function<void(json::FreeNode)>& visit);

// Writes the values of `processed` back into the document, the n-th property object of the
// walk (one whose "meaning" is a text) getting the value at position `counter` + n; the
// counter grows with every such object, also past the end of the list, whose objects are
// left as they are. "value" is added where an object had none.
void write_processed_values(json::FreeDocument& document, const std::vector<Property>& processed,
                            std::size_t& counter);

// The export's form of the walk, with `loaded` the list that `processed` was made from (the
// same positions). An object whose processed value equals its loaded one, and whose "value"
// in the document still reads as that loaded value, keeps its node: a null, an array, an
// object or an integer beyond the signed 64-bit range stays as the user's file has it, where
// its loaded form (a text, a float) would change it. Every other object gets its processed
// value. Answers how many of the objects held a value that no longer reads as the loaded one
// (the file was edited since it was loaded).
std::size_t write_processed_values(json::FreeDocument& document, const std::vector<Property>& processed,
                                   std::size_t& counter, const std::vector<Property>& loaded);

// The export's rewrite without changing the document: the text that write_processed_values
// with `loaded` (the counter from 0) and then write_pretty would give, handed to `drain` in
// parts of about `part_bytes` as it is written. `processed(n)`: the processed value of the
// n-th loaded property. Answers the same count of stale values.
std::size_t write_processed_document(const json::FreeDocument& document, const std::vector<Property>& loaded,
                                     const std::function<const PropertyValue&(std::size_t)>& processed,
                                     std::size_t part_bytes, const std::function<void(std::string_view)>& drain);

// Where the document's properties, in walk order, first differ from `loaded` in meaning or
// type (the type read as the reader does, "unknown" when it is no text), or where one list
// ends before the other: the position counted from 1 and the number the document lists.
struct PropertiesMismatch {
    std::size_t position = 0;
    std::size_t in_document = 0;
};
std::optional<PropertiesMismatch> find_properties_mismatch(json::FreeNode root, const std::vector<Property>& loaded);

// No filter or an empty one keeps every property; any other text only those of that exact type.
bool matches_type_filter(const std::optional<std::string>& filter, const Property& property);

}  // namespace delva
