#include "loaded_state.hpp"

#include "operation.hpp"
#include "parsers/attribute_xml.hpp"
#include "state/history.hpp"
#include "util/files.hpp"
#include "util/uuid.hpp"

namespace delva::bench {

namespace {

PropertyValue value_of(std::optional<json::FreeNode> v) {
    if (!v) return PropertyValue::text("");
    switch (v->type()) {
        case json::Value::Type::Null: return PropertyValue::text("null");
        case json::Value::Type::Bool: return PropertyValue::boolean(v->as_bool());
        case json::Value::Type::Int: return PropertyValue::integer(v->as_int());
        case json::Value::Type::UInt:
        case json::Value::Type::Float: return PropertyValue::floating(v->as_float());
        case json::Value::Type::String: return PropertyValue::text(std::string(v->as_string()));
        case json::Value::Type::Array:
        case json::Value::Type::Object: return PropertyValue::text(json::write_compact(*v));
    }
    return PropertyValue::text("");
}

void collect(json::FreeNode node, std::vector<Property>& out) {
    if (node.is_array()) {
        for (json::FreeNode element : node.elements()) collect(element, out);
        return;
    }
    if (!node.is_object()) return;
    const auto meaning = node.find("meaning");
    const auto type = node.find("type");
    const auto value = node.find("value");
    if (meaning && (type || value)) {
        if (!meaning->is_string()) return;
        Property p;
        p.id = new_uuid_text();
        p.meaning = std::string(meaning->as_string());
        p.type = type && type->is_string() ? std::string(type->as_string()) : std::string("unknown");
        p.value = value_of(value);
        p.original_value = p.value;
        out.push_back(std::move(p));
        return;
    }
    for (json::FreeMember member : node.members()) collect(member.value, out);
}

Result<AttributeFile, std::string> read_attributes(const std::filesystem::path& path) {
    auto text = files::read_file(path);
    if (!text.ok()) return fail(path.string() + ": " + text.error());
    auto file = parse_attribute_xml(std::make_shared<const std::string>(std::move(*text)));
    if (!file.ok()) return fail(path.string() + ": " + error_text(file.error()));
    return std::move(*file);
}

}  // namespace

std::vector<Property> properties_of(json::FreeNode root) {
    std::vector<Property> out;
    collect(root, out);
    return out;
}

Status load_library(AppState& state, const Library& library) {
    DELVA_TRY(AttributeFile original, read_attributes(library.original_xml()));
    DELVA_TRY(AttributeFile revised, read_attributes(library.new_xml()));
    auto text = files::read_file(library.properties_json());
    if (!text.ok()) return fail(text.error());
    auto doc = json::parse_free(*text);
    if (!doc.ok()) return fail(doc.error().to_string());
    std::vector<Property> properties = properties_of(doc->root());

    auto m = state.begin_mutation();
    state.original_attribute_file.set(m, std::move(original));
    state.new_attribute_file.set(m, std::move(revised));
    state.properties.set(m, std::move(properties));
    state.original_attributes_path.set(m, library.original_xml().string());
    state.new_attributes_path.set(m, library.new_xml().string());
    state.properties_file_path.set(m, library.properties_json().string());
    state.favorites_folder_path.set(m, library.favorites_folder().string());
    mark_dirty(state, m);
    mark_saved(state, m);
    return {};
}

Result<std::shared_ptr<AppState>, std::string> loaded_state(const Library& library) {
    auto state = std::make_shared<AppState>();
    DELVA_TRY_VOID(load_library(*state, library));
    return state;
}

}  // namespace delva::bench
