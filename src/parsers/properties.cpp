#include "parsers/properties.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "host/core/log.hpp"
#include "models/json.hpp"
#include "util/files.hpp"
#include "util/uuid.hpp"

namespace delva {

namespace {

constexpr std::string_view kTarget = "delva_lib::parsers::properties";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kNoProperties = "Nenhuma propriedade válida encontrada no JSON";

// What the document of a file may take while it is read: a property file's takes about its
// size, but a text of short values (lists of empty lists, a long list of small numbers) would
// take many times its size, all of it while the read still runs.
constexpr std::uint64_t kDocumentRatio = 3;
constexpr std::uint64_t kDocumentAllowance = std::uint64_t{16} << 20;  // any small file, whatever its shape

json::MemoryBudget document_budget(std::uint64_t text_bytes) {
    return json::MemoryBudget(kDocumentRatio * text_bytes + kDocumentAllowance);
}

AppError document_error(json::Error error, const json::MemoryBudget& budget) {
    if (budget.spent()) {
        return AppError::properties(
            fmt::format("o documento JSON ocuparia em memória mais de {} vezes o tamanho do ficheiro", kDocumentRatio));
    }
    return AppError::json(std::move(error));
}

PropertyValue value_of(const std::optional<json::FreeNode>& v) {
    if (!v) return PropertyValue::text("");
    switch (v->type()) {
        case json::Value::Type::Null: return PropertyValue::text("null");
        case json::Value::Type::Bool: return PropertyValue::boolean(v->as_bool());
        case json::Value::Type::Int: return PropertyValue::integer(v->as_int());
        // Above the signed range an integer can only be held as the nearest float.
        case json::Value::Type::UInt:
        case json::Value::Type::Float: return PropertyValue::floating(v->as_float());
        case json::Value::Type::String: return PropertyValue::text(std::string(v->as_string()));
        case json::Value::Type::Array:
        case json::Value::Type::Object: return PropertyValue::text(json::write_compact(*v));
    }
    return PropertyValue::text("");
}

std::string_view type_of(json::FreeNode object) {
    const std::optional<json::FreeNode> type = object.find("type");
    return type && type->is_string() ? type->as_string() : std::string_view("unknown");
}

Property property_of(json::FreeNode object, json::FreeNode meaning) {
    Property p;
    p.id = new_uuid_text();
    p.meaning = std::string(meaning.as_string());
    p.type = std::string(type_of(object));
    p.value = value_of(object.find("value"));
    p.original_value = p.value;
    return p;
}

// Calls `visit(object, meaning)` for every property object whose meaning is a text, in the
// order of the walk. The document nests at most 128 levels, so the recursion is bounded.
template <class Visit>
void walk_properties(json::FreeNode node, Visit& visit) {
    if (node.is_array()) {
        for (json::FreeNode element : node.elements()) walk_properties(element, visit);
        return;
    }
    if (!node.is_object()) return;
    if (is_property_object(node)) {
        const json::FreeNode meaning = *node.find("meaning");
        if (meaning.is_string()) visit(node, meaning);
        return;
    }
    for (json::FreeMember member : node.members()) walk_properties(member.value, visit);
}

AppError file_read_error(const std::string& path, std::string_view reason) {
    return AppError::file_read(fmt::format("{}: {}", path, reason));
}

Result<json::FreeDocument, AppError> parse_document(std::string text) {
    std::string_view view = text;
    // One mark only: a second one is not white space and makes the text invalid.
    if (view.starts_with(kBom)) view.remove_prefix(kBom.size());
    json::MemoryBudget budget = document_budget(text.size());
    auto doc = json::parse_free(view, &budget);
    if (!doc.ok()) return fail(document_error(std::move(doc).error(), budget));
    return std::move(doc).value();
}

// The file at `path` parsed as it is read, so that a file of a hundred megabytes is never held
// whole beside its document; what is read, refused and reported is what reading it whole and
// then parsing it gives.
Result<json::FreeDocument, AppError> read_document(const std::string& path) {
    // Only a regular file: a named pipe would block the worker until something writes to it.
    auto file = files::RegularFileReader::open(path, kMaxPropertiesFileBytes);
    if (!file.ok()) return fail(file_read_error(path, file.error()));
    std::optional<std::string> read_failure;
    auto read = [&](char* into, std::size_t capacity) -> std::size_t {
        if (read_failure) return 0;
        auto n = file->read(into, capacity);
        if (!n.ok()) {
            read_failure = std::move(n).error();
            return 0;
        }
        return *n;
    };
    // The first bytes are read apart to see whether they are the one byte-order mark allowed.
    char head[3];
    std::size_t head_size = 0;
    while (head_size < sizeof head) {
        const std::size_t n = read(head + head_size, sizeof head - head_size);
        if (n == 0) break;
        head_size += n;
    }
    std::size_t head_at = std::string_view(head, head_size) == kBom ? head_size : 0;
    auto text = [&](char* into, std::size_t capacity) -> std::size_t {
        if (head_at < head_size) {
            const std::size_t n = std::min(capacity, head_size - head_at);
            std::memcpy(into, head + head_at, n);
            head_at += n;
            return n;
        }
        return read(into, capacity);
    };
    json::MemoryBudget budget = document_budget(file->size());
    auto doc = json::parse_free(text, file->size(), &budget);
    if (read_failure) return fail(file_read_error(path, *read_failure));
    if (!doc.ok()) {
        if (budget.spent()) return fail(document_error(std::move(doc).error(), budget));
        // Bytes that are no text are named as such, not as a JSON fault (a parsed text is valid
        // UTF-8, since the reader checks every string): the file is read again whole to tell.
        auto whole = files::read_regular_file(path, kMaxPropertiesFileBytes);
        if (whole.ok() && !json::is_valid_utf8(*whole)) return fail(file_read_error(path, kNotUtf8));
        return fail(AppError::json(std::move(doc).error()));
    }
    return std::move(doc).value();
}

Result<std::vector<Property>, AppError> properties_of(json::FreeDocument doc) {
    // Counted first, so that the list is allocated once at its size: a growing list of half a
    // million properties would briefly hold one and a half times its size.
    std::size_t count = 0;
    auto counter = [&count](json::FreeNode, json::FreeNode) { ++count; };
    walk_properties(doc.root(), counter);
    if (count == 0) return fail(AppError::properties(std::string(kNoProperties)));

    std::vector<Property> properties;
    properties.reserve(count);
    collect_properties_json(doc.root(), properties);
    log::info(kTarget, "Parsed {} propriedades do JSON", properties.size());
    return properties;
}

}  // namespace

bool is_property_object(json::FreeNode object) {
    return object.is_object() && object.find("meaning") && (object.find("type") || object.find("value"));
}

void collect_properties_json(json::FreeNode node, std::vector<Property>& out) {
    auto append = [&out](json::FreeNode object, json::FreeNode meaning) { out.push_back(property_of(object, meaning)); };
    walk_properties(node, append);
}

Result<std::vector<Property>, AppError> parse_properties_text(std::string text) {
    // parse_document takes the text by value and releases it once parsed.
    DELVA_TRY(json::FreeDocument doc, parse_document(std::move(text)));
    return properties_of(std::move(doc));
}

Result<std::vector<Property>, AppError> parse_properties_file(const std::string& path) {
    DELVA_TRY(json::FreeDocument doc, read_document(path));
    return properties_of(std::move(doc));
}

Result<json::FreeDocument, AppError> read_properties_document(const std::string& path) { return read_document(path); }

void for_each_property_object(json::FreeNode root, const std::function<void(json::FreeNode)>& visit) {
    auto each = [&visit](json::FreeNode object, json::FreeNode) { visit(object); };
    walk_properties(root, each);
}

namespace {

// Whether an object gets the processed value: not when it still holds the value it was loaded
// with and processing left that value as it was. `stale` counts the objects whose value is no
// longer the loaded one. An absent "value" is added, as everywhere else.
bool writes_value(json::FreeNode object, const PropertyValue& before, const PropertyValue& value, std::size_t& stale) {
    const std::optional<json::FreeNode> current = object.find("value");
    const bool still_loaded = value_of(current) == before;
    stale += still_loaded ? 0 : 1;
    return !(current && still_loaded && value == before);
}

// `loaded`: see the export's form in the header; without it every value is written.
std::size_t write_back(json::FreeDocument& document, const std::vector<Property>& processed, std::size_t& counter,
                       const std::vector<Property>* loaded) {
    // Objects are found first and written afterwards: set_member may rearrange the member runs
    // that the walk is iterating.
    std::vector<json::FreeNode> objects;
    auto remember = [&objects](json::FreeNode object, json::FreeNode) { objects.push_back(object); };
    walk_properties(document.root(), remember);
    std::size_t stale = 0;
    for (json::FreeNode object : objects) {
        if (counter < processed.size()) {
            const PropertyValue& value = processed[counter].value;
            const bool write = !loaded || counter >= loaded->size() || writes_value(object, (*loaded)[counter].value, value, stale);
            if (write) document.set_member(object, "value", property_value_to_json(value));
        }
        ++counter;
    }
    return stale;
}

}  // namespace

void write_processed_values(json::FreeDocument& document, const std::vector<Property>& processed,
                            std::size_t& counter) {
    write_back(document, processed, counter, nullptr);
}

std::size_t write_processed_values(json::FreeDocument& document, const std::vector<Property>& processed,
                                   std::size_t& counter, const std::vector<Property>& loaded) {
    return write_back(document, processed, counter, &loaded);
}

std::size_t write_processed_document(const json::FreeDocument& document, const std::vector<Property>& loaded,
                                     const std::function<const PropertyValue&(std::size_t)>& processed,
                                     std::size_t part_bytes, const std::function<void(std::string_view)>& drain) {
    json::FreeDocument::MemberEdits edits;
    edits.key = "value";
    std::size_t counter = 0;
    std::size_t stale = 0;
    auto edit = [&](json::FreeNode object, json::FreeNode) {
        const std::size_t n = counter++;
        if (n >= loaded.size()) return;
        const PropertyValue& value = processed(n);
        if (writes_value(object, loaded[n].value, value, stale)) edits.values.emplace(object.id(), property_value_to_json(value));
    };
    walk_properties(document.root(), edit);
    document.write_pretty_in_parts(&edits, part_bytes, drain);
    return stale;
}

std::optional<PropertiesMismatch> find_properties_mismatch(json::FreeNode root, const std::vector<Property>& loaded) {
    std::size_t count = 0;
    std::size_t first = 0;  // the first differing position, from 1; 0 while none
    auto compare = [&](json::FreeNode object, json::FreeNode meaning) {
        const std::size_t i = count++;
        if (first != 0) return;
        if (i >= loaded.size() || loaded[i].meaning != meaning.as_string() || loaded[i].type != type_of(object)) {
            first = i + 1;
        }
    };
    walk_properties(root, compare);
    if (first == 0 && count != loaded.size()) first = std::min(count, loaded.size()) + 1;
    if (first == 0) return std::nullopt;
    return PropertiesMismatch{first, count};
}

bool matches_type_filter(const std::optional<std::string>& filter, const Property& property) {
    return !filter || filter->empty() || property.type == *filter;
}

}  // namespace delva
