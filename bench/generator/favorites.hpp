#pragma once

// The synthetic favourites folder, as Archicad exports it: list files in the folder naming each
// favourite and its parameter file, and one parameter file per favourite in "AddPars". File
// names follow the export's "Favorite - NNN - favourite - object_N.xml" pattern and its
// variants, so that the object name taken from the file name finds the properties of that
// object. Parameters: most match a property (some with an equal value, some with a changed
// one), some differ in type (a "Pen" against a "PenColor" property), some have no property,
// and the special "gs_"/"ac_"/"Title" ones that never match. The favourites rows work on the
// same favourites scaled up (render_scaled_favorites), written beside the library folder.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "attributes.hpp"
#include "properties.hpp"
#include "random.hpp"
#include "text.hpp"

namespace delva::bench {

struct FavouriteEntry {
    std::string display_name;  // in the list file
    std::string file_name;     // in AddPars
};

namespace detail {

inline std::string favourite_value(Rng& rng, const ParameterSpec& p, const AttributePlan& plan) {
    std::string s;
    switch (p.shape) {
        case ValueShape::Pen: append_number(s, rng.between(1, 255)); break;
        case ValueShape::AttributeIndex: {
            const auto& list = plan.original.of(static_cast<Kind>(p.kind));
            append_number(s, list.empty() ? 1 : list[rng.below(list.size())].index);
            break;
        }
        case ValueShape::Length: append_rounded(s, static_cast<double>(rng.between(1, 40000)) / 10000.0, 4); break;
        case ValueShape::Angle: append_rounded(s, static_cast<double>(rng.between(0, 3600)) / 10.0, 1); break;
        case ValueShape::Real: append_double(s, rng.unit() * 10.0); break;
        case ValueShape::SmallInteger:
        case ValueShape::HugeInteger: append_number(s, rng.between(0, 5000)); break;
        case ValueShape::Boolean: s = rng.chance(0.5) ? "1" : "0"; break;
        case ValueShape::Text: s = "Favorito " + number_text(rng.between(1, 999)); break;
        case ValueShape::Title:
        case ValueShape::Dictionary: break;
    }
    return s;
}

inline void favourite_parameter(std::string& out, std::string_view type, std::string_view name,
                                std::string_view description, std::string_view value, bool text) {
    XmlLines x(out);
    x.indent(2);
    out += '<';
    out += type;
    out += " Name=\"";
    append_xml_attribute(out, name);
    out += "\">\n";
    x.indent(3);
    out += "<Description><![CDATA[\"";
    out += description;
    out += "\"]]></Description>\n";
    x.empty(3, "Flags");
    x.indent(3);
    out += "<Value>";
    if (text) {
        out += "<![CDATA[\"";
        out += value;
        out += "\"]]>";
    } else {
        append_xml_text(out, value);
    }
    out += "</Value>\n";
    x.close(2, type);
}

// One of the object's own parameters as a favourite carries it: now and then under a type the
// property does not take or in another letter case, with the property's value or another one.
inline void object_parameter(std::string& out, Rng& rng, const ObjectRecord::Parameter& parameter,
                             const AttributePlan& plan) {
    const ParameterSpec& p = kParameters[parameter.spec];
    std::string type(p.type);
    if (p.type == "PenColor" && rng.chance(0.08))
        type = "Pen";  // a type the property does not accept
    else if (p.type == "Length" && rng.chance(0.05))
        type = "length";  // equal but for letter case
    std::string value = !parameter.value_text.empty() && rng.chance(0.3) ? parameter.value_text
                                                                         : favourite_value(rng, p, plan);
    if (p.shape == ValueShape::Boolean && (value == "true" || value == "false")) value = value == "true" ? "1" : "0";
    favourite_parameter(out, type, p.name, p.description, value, p.shape == ValueShape::Text);
}

inline void special_parameters(std::string& out, Rng& rng) {
    favourite_parameter(out, "Pen", "gs_cont_pen", "Caneta do contorno", number_text(rng.between(1, 60)), false);
    favourite_parameter(out, "Length", "ac_toplevel", "Nível superior", "0", false);
    favourite_parameter(out, "Title", "titulo_favorito", "Favorito", "", false);
    favourite_parameter(out, "String", "parametro_sem_propriedade", "Sem propriedade", "x", true);
}
inline constexpr std::size_t kSpecialParameters = 4;

// One favourite of `object`, the `serial`th of its folder: its parameter file and, most of the
// time, its entry in a list file. `parameters` 0: about three in four of the object's own
// parameters and the special ones. Otherwise exactly that many: all of the object's own, the
// library's other parameters (which the object has no property for), the special ones and
// more parameters without a property if still short. A file name in `taken` is not used again.
inline SideFile render_favourite(Rng& rng, std::uint64_t serial, const ObjectRecord& object, const AttributePlan& plan,
                                 std::size_t parameters, std::set<std::string>& taken,
                                 std::vector<FavouriteEntry>& listed) {
    static constexpr std::string_view kPlaces[] = {"Escritório", "Sala", "Cozinha", "Büro", "Entrada", "Piso 1", "Standard"};
    const std::string favourite = std::string(rng.pick(kPlaces)) + " " + number_text(static_cast<std::int64_t>(serial));
    const std::string copy = "_" + number_text(rng.between(1, 9));
    const double pattern = rng.unit();
    std::string file_name;
    if (pattern < 0.7)
        file_name = "Favorite - " + names::zero_padded(serial, 3) + " - " + favourite + " - " + object.name + copy + ".xml";
    else if (pattern < 0.85)
        file_name = "Biblioteca - " + favourite + " - " + object.name + ".xml";
    else if (pattern < 0.95 || taken.count(object.name + ".xml"))
        file_name = "Favorite - " + names::zero_padded(serial, 3) + " - " + object.name + copy + ".xml";
    else
        file_name = object.name + ".xml";
    taken.insert(file_name);

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<AddPar>\n\t<Parameters>\n";
    if (parameters == 0) {
        for (const auto& parameter : object.parameters) {
            if (!rng.chance(0.75)) continue;
            if (kParameters[parameter.spec].shape == ValueShape::Dictionary) continue;
            object_parameter(out, rng, parameter, plan);
        }
        special_parameters(out, rng);
    } else {
        std::size_t written = 0;
        bool own[kParameterCount] = {};
        for (const auto& parameter : object.parameters) own[parameter.spec] = true;
        for (const auto& parameter : object.parameters) {
            if (kParameters[parameter.spec].shape == ValueShape::Dictionary) continue;
            if (written + kSpecialParameters >= parameters) break;
            object_parameter(out, rng, parameter, plan);
            ++written;
        }
        for (std::size_t spec = 0; spec < kParameterCount && written + kSpecialParameters < parameters; ++spec) {
            const ParameterSpec& p = kParameters[spec];
            if (own[spec] || p.shape == ValueShape::Dictionary) continue;
            favourite_parameter(out, p.type, p.name, p.description, favourite_value(rng, p, plan),
                                p.shape == ValueShape::Text);
            ++written;
        }
        special_parameters(out, rng);
        for (written += kSpecialParameters; written < parameters; ++written) {
            favourite_parameter(out, "String", "parametro_extra_" + number_text(static_cast<std::int64_t>(written)),
                                "Sem propriedade", "x", true);
        }
    }
    out += "\t</Parameters>\n</AddPar>\n";
    if (rng.chance(0.9)) {
        std::string display = pattern < 0.85 ? favourite : object.name + " (" + favourite + ")";
        listed.push_back({std::move(display), file_name});
    }
    return {"AddPars/" + file_name, std::move(out)};
}

// Two list files, like an export of two favourite folders.
inline void render_favourite_lists(const std::vector<FavouriteEntry>& listed, std::vector<SideFile>& files) {
    const std::size_t half = listed.size() / 2;
    for (int part = 0; part < 2; ++part) {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<Favorites>\n";
        XmlLines x(out);
        const std::size_t begin = part == 0 ? 0 : half, end = part == 0 ? half : listed.size();
        for (std::size_t i = begin; i < end; ++i) {
            x.open(1, "Favorite");
            x.text(2, "Name", listed[i].display_name);
            x.text(2, "ToolType", "ObjectTool");
            x.open(2, "Element");
            x.open(3, "UserGDLParamList");
            x.text(4, "Location", "AddPars\\" + listed[i].file_name);
            x.close(3, "UserGDLParamList");
            x.close(2, "Element");
            x.close(1, "Favorite");
        }
        out += "</Favorites>\n";
        files.push_back({part == 0 ? "Favoritos.xml" : "Favoritos - Biblioteca.xml", std::move(out)});
    }
}

}  // namespace detail

// The library's own favourites folder, one favourite per source object. Files relative to
// the favourites folder.
inline std::vector<SideFile> render_favorites(const AttributePlan& plan, std::uint64_t seed,
                                              const std::vector<ObjectRecord>& sources) {
    std::vector<SideFile> files;
    std::vector<FavouriteEntry> listed;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Rng rng(seed, "favourite", i);
        files.push_back(detail::render_favourite(rng, i + 1, sources[i], plan, 0, taken, listed));
    }
    detail::render_favourite_lists(listed, files);
    return files;
}

// The same favourites scaled up: `count` favourites of `parameters` parameters each, of
// objects spread evenly over `objects` (every object of the library, in document order; an
// object has several favourites when there are fewer objects than favourites).
inline std::vector<SideFile> render_scaled_favorites(const AttributePlan& plan, std::uint64_t seed,
                                                     const std::vector<ObjectRecord>& objects, std::size_t count,
                                                     std::size_t parameters) {
    std::vector<SideFile> files;
    std::vector<FavouriteEntry> listed;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < count && !objects.empty(); ++i) {
        Rng rng(seed, "scaled-favourite", i);
        const ObjectRecord& object = objects[i * objects.size() / count];
        files.push_back(detail::render_favourite(rng, i + 1, object, plan, parameters, taken, listed));
    }
    detail::render_favourite_lists(listed, files);
    return files;
}

}  // namespace delva::bench
