#include "loaded_state.hpp"

#include "commands/attributes.hpp"
#include "commands/properties.hpp"
#include "operation.hpp"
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

// Hook until load_properties exists: the properties file read into the free document and
// walked into the list, installed with the paths; the state is then marked saved.
Status install_properties(AppState& state, const Library& library) {
    auto text = files::read_file(library.properties_json());
    if (!text.ok()) return fail(text.error());
    auto doc = json::parse_free(*text);
    if (!doc.ok()) return fail(doc.error().to_string());
    std::vector<Property> properties = properties_of(doc->root());

    commands::install_properties(state, std::move(properties), library.properties_json().string(),
                                 library.favorites_folder().string());
    return {};
}

std::string load_args(const std::filesystem::path& path, bool original) {
    return "{\"path\":" + bench::quoted(path.string()) + ",\"isOriginal\":" + (original ? "true" : "false") + "}";
}

}  // namespace

std::vector<Property> properties_of(json::FreeNode root) {
    std::vector<Property> out;
    collect(root, out);
    return out;
}

Status load_library(App& app, const Library& library) {
    DELVA_TRY_VOID(app.call("load_attributes", load_args(library.original_xml(), true)));
    DELVA_TRY_VOID(app.call("load_attributes", load_args(library.new_xml(), false)));
    return install_properties(app.state(), library);
}

Status load_library(AppState& state, const Library& library) {
    auto original = load_attributes(state, library.original_xml().string(), AttributeSide::Original);
    if (!original.ok()) return fail(library.original_xml().string() + ": " + original.error());
    auto revised = load_attributes(state, library.new_xml().string(), AttributeSide::New);
    if (!revised.ok()) return fail(library.new_xml().string() + ": " + revised.error());
    return install_properties(state, library);
}

Result<std::shared_ptr<AppState>, std::string> loaded_state(const Library& library) {
    auto state = std::make_shared<AppState>();
    DELVA_TRY_VOID(load_library(*state, library));
    return state;
}

}  // namespace delva::bench
