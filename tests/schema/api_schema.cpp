// The contract between the native side and the front end, written as one JSON document: every
// record with its members in declaration order (JSON name, type, presence rule, aliases), every
// enumeration with its texts, the value types that have a codec of their own, and the name of
// every registered command. The front end's tests check ui/src/lib/api/records.ts and
// commands.ts against the committed copy, ui/src/lib/api/schema.json; the ctest api_schema
// fails when this program's output differs from that copy, so a member table and its
// TypeScript twin cannot drift apart unnoticed.
//
//   delva_api_schema                        the document on standard output
//   delva_api_schema --write FILE           writes FILE
//   delva_api_schema --check FILE SRC_DIR   fails when FILE differs from the document, or when a
//                                           record, enumeration or codec declared under SRC_DIR
//                                           has no row in register_all below
//
// A new record, enumeration or value codec takes one row in register_all. A member whose type
// has no description here fails to compile, so a new value codec cannot be forgotten either.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.hpp"
#include "engine/original_defaults.hpp"
#include "models/attribute.hpp"
#include "models/attribute_kind.hpp"
#include "models/color.hpp"
#include "models/comparison_stats.hpp"
#include "models/consistency_report.hpp"
#include "models/export_plan.hpp"
#include "models/favorite.hpp"
#include "models/field_descriptor.hpp"
#include "models/history_state.hpp"
#include "models/import_paths.hpp"
#include "models/import_report.hpp"
#include "models/json_record.hpp"
#include "models/mapping.hpp"
#include "models/original_defaults_info.hpp"
#include "models/paginated.hpp"
#include "models/pen_table_info.hpp"
#include "models/processing_stats.hpp"
#include "models/property.hpp"
#include "models/replacement.hpp"
#include "models/resolved_property.hpp"
#include "models/revision.hpp"
#include "models/search_result.hpp"
#include "parsers/attribute_file.hpp"
#include "state/project_manifest.hpp"

namespace delva::schema {
namespace {

// Stands for the type parameter of a generic record (MappingDiff<T>).
struct T {};

// Value types with a codec of their own: the name the document gives them and, when their JSON
// form is a plain JSON type, that type (the front end then needs no alias of its own).
template <class V>
struct ValueType;
template <>
struct ValueType<AttributeKind> {
    static constexpr std::string_view name = "AttributeKind";
};
template <>
struct ValueType<PropertyValue> {
    static constexpr std::string_view name = "PropertyValue";
};
template <>
struct ValueType<FieldType> {
    static constexpr std::string_view name = "FieldType";
};
template <class X>
struct ValueType<Paginated<X>> {
    static constexpr std::string_view name = "Paginated";
};
template <>
struct ValueType<SharedText> {
    static constexpr std::string_view name = "SharedText";
    static constexpr std::string_view json = "string";
};

template <class X>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};
template <class X>
struct IsVector : std::false_type {};
template <class X>
struct IsVector<std::vector<X>> : std::true_type {};
template <class X>
struct IsTextMap : std::false_type {};
template <class X>
struct IsTextMap<std::map<std::string, X>> : std::true_type {};

std::string json_string(std::string_view text) {
    json::Writer w(false);
    w.string(text);
    return w.take();
}

std::string wrapped(std::string_view key, const std::string& inner) {
    return "{" + json_string(key) + ":" + inner + "}";
}

// A member type as compact JSON: "string", "bool", "u32", "f64", "any" (a JSON value of any
// kind), or {"optional": T}, {"array": T}, {"map": T} (an object of texts to T),
// {"record": name}, {"enum": name}, {"value": name}, {"param": "T"}.
template <class M>
std::string type_of() {
    if constexpr (std::is_same_v<M, std::string>) return json_string("string");
    else if constexpr (std::is_same_v<M, bool>) return json_string("bool");
    else if constexpr (std::is_same_v<M, double>) return json_string("f64");
    else if constexpr (std::is_integral_v<M>) return json_string(json::detail::integer_name<M>());
    else if constexpr (std::is_same_v<M, json::Value>) return json_string("any");
    else if constexpr (std::is_same_v<M, T>) return wrapped("param", json_string("T"));
    else if constexpr (IsOptional<M>::value) return wrapped("optional", type_of<typename M::value_type>());
    else if constexpr (IsVector<M>::value) return wrapped("array", type_of<typename M::value_type>());
    else if constexpr (IsTextMap<M>::value) return wrapped("map", type_of<typename M::mapped_type>());
    else if constexpr (json::detail::IsRecord<M>) return wrapped("record", json_string(json::RecordInfo<M>::name));
    else if constexpr (json::detail::IsPlainEnum<M>) return wrapped("enum", json_string(json::EnumInfo<M>::name));
    else return wrapped("value", json_string(ValueType<M>::name));
}

std::string_view presence_name(json::Presence p) {
    switch (p) {
    case json::Presence::Required: return "required";
    case json::Presence::Defaulted: return "defaulted";
    case json::Presence::Optional: return "optional";
    case json::Presence::OptionalOmitted: return "optional_omitted";
    case json::Presence::OmitEmpty: return "omit_empty";
    }
    return "";
}

template <class Mem>
std::string member_line(const Mem& m) {
    std::string line = "{\"name\":" + json_string(m.name) + ",\"type\":" + type_of<typename Mem::Type>() +
                       ",\"presence\":" + json_string(presence_name(m.presence));
    std::vector<std::string> aliases;
    for (auto a : m.aliases) {
        if (!a.empty()) aliases.push_back(json_string(a));
    }
    if (!aliases.empty()) {
        line += ",\"aliases\":[";
        for (std::size_t i = 0; i < aliases.size(); ++i) {
            if (i) line += ',';
            line += aliases[i];
        }
        line += "]";
    }
    return line + "}";
}

std::string text_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ',';
        out += json_string(texts[i]);
    }
    return out + "]";
}

class Document {
public:
    template <class R>
    void record() {
        std::vector<std::string> members;
        std::apply([&](const auto&... m) { (members.push_back(member_line(m)), ...); },
                   json::RecordInfo<R>::members);
        const std::string name(json::RecordInfo<R>::name);
        // A record is generic when a member's type names the type parameter.
        bool generic = false;
        for (const auto& m : members) generic = generic || m.find("{\"param\":") != std::string::npos;
        const std::vector<std::string> params = generic ? std::vector<std::string>{"T"} : std::vector<std::string>{};
        std::string row = "    {\"name\":" + json_string(name) + ",\"params\":" + text_list(params) + ",\"members\":[\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            row += "      " + members[i] + (i + 1 < members.size() ? ",\n" : "\n");
        }
        records_.push_back(row + "    ]}");
        record_names_.insert(name);
        for (const auto& m : members) note_references(m);
    }

    template <class E>
    void enumeration() {
        std::vector<std::string> texts;
        for (const auto& [value, text] : json::EnumInfo<E>::variants) texts.emplace_back(text);
        const std::string name(json::EnumInfo<E>::name);
        enums_.push_back("    {\"name\":" + json_string(name) + ",\"texts\":" + text_list(texts) + "}");
        enum_names_.insert(name);
    }

    // `texts`: the names of the variants, for a value that is one of a set of names.
    template <class V>
    void value(std::vector<std::string> texts = {}) {
        std::string row = "    {\"name\":" + json_string(ValueType<V>::name);
        if constexpr (requires { ValueType<V>::json; }) row += ",\"json\":" + json_string(ValueType<V>::json);
        if (!texts.empty()) row += ",\"texts\":" + text_list(texts);
        values_.push_back(row + "}");
        value_names_.insert(std::string(ValueType<V>::name));
    }

    void commands(std::vector<std::string> names) { commands_ = std::move(names); }

    std::string text() const {
        std::string out = "{\n";
        section(out, "records", records_, false);
        section(out, "enums", enums_, false);
        section(out, "values", values_, false);
        std::vector<std::string> commands;
        for (const auto& c : commands_) commands.push_back("    " + json_string(c));
        section(out, "commands", commands, true);
        return out + "}\n";
    }

    // Problems a reader of the document would trip on: a member naming a record, enumeration or
    // value that has no row, or a declaration under the sources without one.
    std::vector<std::string> problems(const std::filesystem::path& sources) const {
        std::vector<std::string> out;
        for (const auto& [kind, name] : references_) {
            if (!known(kind, name)) out.push_back("a member names " + kind + " " + name + ", which has no row");
        }
        const std::regex declaration(R"((RecordInfo|EnumInfo|Codec)<delva::(\w+))");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
                const std::string info = (*it)[1];
                const std::string name = (*it)[2];
                const std::string kind = info == "RecordInfo" ? "record" : info == "EnumInfo" ? "enum" : "value";
                if (!known(kind, name)) {
                    out.push_back(entry.path().filename().string() + " declares " + kind + " " + name +
                                  ", which has no row in register_all");
                }
            }
        }
        return out;
    }

private:
    static void section(std::string& out, std::string_view key, const std::vector<std::string>& rows, bool last) {
        out += "  " + json_string(key) + ": [\n";
        for (std::size_t i = 0; i < rows.size(); ++i) out += rows[i] + (i + 1 < rows.size() ? ",\n" : "\n");
        out += last ? "  ]\n" : "  ],\n";
    }

    void note_references(const std::string& member) {
        static const std::regex reference(R"re(\{"(record|enum|value)":"(\w+)"\})re");
        for (std::sregex_iterator it(member.begin(), member.end(), reference), end; it != end; ++it) {
            references_.insert({(*it)[1], (*it)[2]});
        }
    }

    bool known(const std::string& kind, const std::string& name) const {
        const auto& names = kind == "record" ? record_names_ : kind == "enum" ? enum_names_ : value_names_;
        return names.contains(name);
    }

    std::vector<std::string> records_, enums_, values_, commands_;
    std::set<std::string> record_names_, enum_names_, value_names_;
    std::set<std::pair<std::string, std::string>> references_;
};

std::vector<std::string> attribute_kind_names() {
    std::vector<std::string> out;
    for (auto family : kNamedAttributeFamilies) {
        auto text = json::parse(json::to_compact(AttributeKind(family)));
        out.push_back(text.ok() && text->is_string() ? text->as_string() : std::string());
    }
    return out;
}

std::vector<std::string> field_type_names() {
    std::vector<std::string> out;
    for (auto v = 0; v <= static_cast<int>(FieldType::Variant::Flags); ++v) {
        out.emplace_back(field_type_name(static_cast<FieldType::Variant>(v)));
    }
    return out;
}

// The rows, grouped as the front end's records.ts groups them.
void register_all(Document& d) {
    // Attribute kinds, colours and attribute rows
    d.value<AttributeKind>(attribute_kind_names());
    d.record<Color>();
    d.record<Attribute>();
    d.record<AttributeList>();
    // Attribute-file records
    d.value<SharedText>();
    d.record<XmlPen>();
    d.record<XmlPenTable>();
    d.record<XmlAttribute>();
    d.record<XmlGroup>();
    d.record<XmlHeader>();
    d.record<AttributeFile>();
    // Properties
    d.value<PropertyValue>();
    d.record<Property>();
    d.record<PropertyList>();
    // Mappings and replacements
    d.record<TypeMapping>();
    d.record<ValueMapping>();
    d.record<TypeMappingList>();
    d.record<ValueMappingList>();
    d.enumeration<ReplacementSource>();
    d.record<GranularReplacement>();
    // Revisions
    d.record<PenEdit>();
    d.record<PenRevision>();
    d.record<AttributeEdit>();
    d.record<FieldEdit>();
    d.record<FieldValue>();
    d.record<CreatedAttribute>();
    d.record<AttributeRevision>();
    // Project manifest and saved defaults
    d.record<DelvaManifest>();
    d.record<OriginalDefaults>();
    // Command answers
    d.record<HistoryState>();
    d.enumeration<ResolutionSource>();
    d.record<SearchResult>();
    d.record<ConsistencyReport>();
    d.record<AttributeSummary>();
    d.record<AttributeChange>();
    d.record<ImportReport>();
    d.record<ProcessingStats>();
    d.record<OriginalDefaultsInfo>();
    d.enumeration<ExportAction>();
    d.enumeration<ExportReason>();
    d.enumeration<ExportScope>();
    d.record<ExportPlanItem>();
    d.record<LeftBehindAttribute>();
    d.record<ZoneStampCandidate>();
    d.record<ZoneStampPlan>();
    d.record<AttributeExportPlan>();
    d.record<ImportPaths>();
    d.record<PenTableInfo>();
    d.record<PenRevisionResult>();
    d.record<AttributeRevisionResult>();
    d.value<FieldType>(field_type_names());
    d.record<FieldDescriptor>();
    d.record<MappingDiff<T>>();
    d.value<Paginated<T>>();
    d.record<ResolvedPropertyRow>();
    d.record<TypeChangeStats>();
    d.record<ComparisonStats>();
    d.record<GranularLayer>();
    d.record<GranularGroup>();
    d.record<GranularSummary>();
    // Favourites
    d.record<FavoriteFile>();
    d.record<FavoriteParameter>();
    d.record<ParsedFavorite>();
    d.enumeration<MatchStatus>();
    d.record<FavoriteMatch>();
    d.record<FavoritePreview>();
    d.record<FavoriteApplyResult>();

    d.commands(commands::command_table().names());
}

std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line where the two texts differ, counted from 1.
std::size_t first_difference(const std::string& a, const std::string& b) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && a[i] == b[i]; ++i) {
        if (a[i] == '\n') ++line;
    }
    return line;
}

int run(int argc, char** argv) {
    Document d;
    register_all(d);
    const std::string text = d.text();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cout << text;
        return 0;
    }
    if (args.size() == 2 && args[0] == "--write") {
        std::ofstream out(args[1], std::ios::binary);
        out << text;
        return out.good() ? 0 : 1;
    }
    if (args.size() == 3 && args[0] == "--check") {
        int status = 0;
        for (const auto& problem : d.problems(args[2])) {
            std::cerr << problem << "\n";
            status = 1;
        }
        bool ok = false;
        const std::string committed = read_file(args[1], ok);
        if (committed != text) {
            std::cerr << args[1] << (ok ? " differs from the member tables and commands at line " +
                                              std::to_string(first_difference(committed, text))
                                        : " cannot be read")
                      << "; regenerate it with: " << argv[0] << " --write " << args[1] << "\n";
            status = 1;
        }
        return status;
    }
    std::cerr << "usage: delva_api_schema [--write FILE | --check FILE SOURCE_DIR]\n";
    return 2;
}

}  // namespace
}  // namespace delva::schema

int main(int argc, char** argv) { return delva::schema::run(argc, argv); }
