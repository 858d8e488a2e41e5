/*
 * Builds the text of a large JSON array of made-up library objects and counts what it wrote.
 * render_properties adds one object at a time until the text is long enough, taking a shuffled
 * selection of the parameter table for each and writing the surrounding JSON itself. json_value
 * turns a table entry's shape into a value, drawing attribute indices from the lists of the
 * AttributePlan, and hands the same value back as plain text for the ObjectRecord. One random
 * stream feeds the whole document and a separate one picks the favourites, so the choice of
 * favourites does not disturb the text.
 */
#pragma once

// The synthetic properties document: a top-level array of parameter defaults
// {"meaning", "description", "type", "value"}, each meaning "object/parameter" (some with a
// further part), members written out of key order so that a reader that keeps keys sorted has
// work to do. Index-valued types (PenColor, FillPattern, LineType, Material, BuildingMaterial,
// Profile) take indices of the original attribute file, now and then one it does not have.
// Among the values: nulls, arrays, objects, texts with escapes, integers beyond 2^63 and
// beyond 2^64, exponents; a few properties without "value" or "type", and a few property
// lists nested in a grouping object.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "attributes.hpp"
#include "random.hpp"
#include "text.hpp"

namespace delva::bench {

// Selects the branch of json_value that writes the value. It is independent of the "type" text:
// PenColor has a shape of its own, while FillPattern, Material and Profile share AttributeIndex
// and differ only in their kind.
enum class ValueShape : std::uint8_t {
    Pen,
    AttributeIndex,
    Length,
    Angle,
    Real,
    SmallInteger,
    HugeInteger,
    Boolean,
    Text,
    Title,
    Dictionary,
};

// The views point at string literals of the table below, so a spec can be referred to for the
// whole run without owning text.
struct ParameterSpec {
    std::string_view name;
    std::string_view type;
    std::string_view description;
    ValueShape shape;
    // Cast back to Kind without a check, so an AttributeIndex entry must carry a real kind; the
    // other shapes do not read it.
    int kind;  // attribute kind of an AttributeIndex value, else -1
    int parts; // > 1: one property per part, meanings "object/parameter/part"
};

inline constexpr int kNoKind = -1;
inline constexpr int kFillKind = static_cast<int>(Kind::Fill);
inline constexpr int kLineKind = static_cast<int>(Kind::LineType);
inline constexpr int kSurfaceKind = static_cast<int>(Kind::Surface);
inline constexpr int kMaterialKind = static_cast<int>(Kind::BuildingMaterial);
inline constexpr int kProfileKind = static_cast<int>(Kind::Profile);
inline constexpr int kCompositeKind = static_cast<int>(Kind::Composite);

// An entry's position is its identity: ObjectRecord::Parameter::spec stores it, and the shuffle
// works on positions. Adding, removing or moving an entry therefore changes the document a seed
// gives. The table must keep at least 30 entries, the most one object takes, and few enough for a
// 16-bit index.
inline constexpr ParameterSpec kParameters[] = {
    {"caneta_contorno", "PenColor", "Caneta do contorno do símbolo em planta", ValueShape::Pen, kNoKind, 1},
    {"caneta_aro", "PenColor", "Caneta das linhas do aro em planta e corte", ValueShape::Pen, kNoKind, 1},
    {"caneta_folha", "PenColor", "Caneta da folha da porta na vista 2D", ValueShape::Pen, kNoKind, 1},
    {"caneta_trama_fundo", "PenColor", "Caneta de fundo da trama de corte do aro", ValueShape::Pen, kNoKind, 1},
    {"stift_symbol", "PenColor", "Stift für das 2D-Symbol im Grundriss", ValueShape::Pen, kNoKind, 1},
    {"pens_vista", "PenColor", "Canetas das linhas visíveis na vista 3D", ValueShape::Pen, kNoKind, 3},
    {"trama_corte", "FillPattern", "Trama de corte das partes seccionadas", ValueShape::AttributeIndex, kFillKind, 1},
    {"trama_cobertura", "FillPattern", "Trama de cobertura da superfície em planta", ValueShape::AttributeIndex, kFillKind, 1},
    {"schraffur_ansicht", "FillPattern", "Schraffur der Ansichtsfläche im Schnitt", ValueShape::AttributeIndex, kFillKind, 1},
    {"tipo_linha_2d", "LineType", "Tipo de linha do símbolo 2D em planta", ValueShape::AttributeIndex, kLineKind, 1},
    {"linha_abertura", "LineType", "Tipo de linha do arco de abertura da folha", ValueShape::AttributeIndex, kLineKind, 1},
    {"material_aro", "Material", "Superfície do aro e das guarnições em 3D", ValueShape::AttributeIndex, kSurfaceKind, 1},
    {"material_folha", "Material", "Superfície das faces da folha da porta", ValueShape::AttributeIndex, kSurfaceKind, 1},
    {"material_vidro", "Material", "Superfície do vidro e dos painéis translúcidos", ValueShape::AttributeIndex, kSurfaceKind, 1},
    {"oberflaeche_griff", "Material", "Oberfläche des Griffs und der Beschläge", ValueShape::AttributeIndex, kSurfaceKind, 1},
    {"materiais_paineis", "Material", "Superfícies dos painéis decorativos da folha", ValueShape::AttributeIndex, kSurfaceKind, 4},
    {"material_construcao", "BuildingMaterial", "Material de construção do corpo principal", ValueShape::AttributeIndex, kMaterialKind, 1},
    {"baustoff_kern", "BuildingMaterial", "Baustoff des tragenden Kerns im Schnitt", ValueShape::AttributeIndex, kMaterialKind, 1},
    {"perfil_aro", "Profile", "Perfil complexo usado na secção do aro", ValueShape::AttributeIndex, kProfileKind, 1},
    {"composto_parede", "Composite", "Composto da parede de encaixe do vão", ValueShape::AttributeIndex, kCompositeKind, 1},
    {"superficie_override", "Surface", "Superfície sobreposta a todas as faces", ValueShape::AttributeIndex, kSurfaceKind, 1},
    {"largura", "Length", "Largura nominal do objecto (vão de alvenaria)", ValueShape::Length, kNoKind, 1},
    {"altura", "Length", "Altura nominal do objecto (vão de alvenaria)", ValueShape::Length, kNoKind, 1},
    {"espessura_aro", "Length", "Espessura do aro medida na direcção da parede", ValueShape::Length, kNoKind, 1},
    {"profundidade_peitoril", "Length", "Profundidade do peitoril interior e exterior", ValueShape::Length, kNoKind, 1},
    {"cotas_divisao", "Length", "Cotas das divisões verticais da caixilharia", ValueShape::Length, kNoKind, 3},
    {"angulo_abertura", "Angle", "Ângulo de abertura da folha em planta e em 3D", ValueShape::Angle, kNoKind, 1},
    {"rotacao", "Angle", "Rotação do símbolo em relação ao eixo da parede", ValueShape::Angle, kNoKind, 1},
    {"factor_escala", "RealNum", "Factor de escala aplicado à geometria 2D", ValueShape::Real, kNoKind, 1},
    {"valor_u", "RealNum", "Coeficiente de transmissão térmica U (W/m²K)", ValueShape::Real, kNoKind, 1},
    {"numero_folhas", "Integer", "Número de folhas móveis do conjunto", ValueShape::SmallInteger, kNoKind, 1},
    {"numero_serie", "Integer", "Número de série do produto no catálogo", ValueShape::HugeInteger, kNoKind, 1},
    {"codigo_interno", "integer", "Código interno de classificação do gabinete", ValueShape::SmallInteger, kNoKind, 1},
    {"mostrar_2d", "Boolean", "Mostrar o símbolo 2D completo em planta", ValueShape::Boolean, kNoKind, 1},
    {"espelhar", "Boolean", "Espelhar a abertura em relação ao eixo", ValueShape::Boolean, kNoKind, 1},
    {"mit_griff", "Boolean", "Mit Griff und Beschlägen in 3D darstellen", ValueShape::Boolean, kNoKind, 1},
    {"descricao", "String", "Descrição do elemento para as listagens", ValueShape::Text, kNoKind, 1},
    {"fabricante", "String", "Fabricante ou fornecedor do produto", ValueShape::Text, kNoKind, 1},
    {"notas", "String", "Notas para o caderno de encargos", ValueShape::Text, kNoKind, 1},
    {"titulo_geometria", "Title", "Geometria e dimensões principais", ValueShape::Title, kNoKind, 1},
    {"dados_ifc", "Dictionary", "Dados IFC exportados com o objecto", ValueShape::Dictionary, kNoKind, 1},
    {"gs_cont_pen", "PenColor", "Contour pen", ValueShape::Pen, kNoKind, 1},
    {"gs_fill_type", "FillPattern", "Fill type", ValueShape::AttributeIndex, kFillKind, 1},
    {"ac_toplevel", "Length", "Top level", ValueShape::Length, kNoKind, 1},
    {"AC_show2DHotspotsIn3D", "Boolean", "Hotspots", ValueShape::Boolean, kNoKind, 1},
};
inline constexpr std::size_t kParameterCount = std::size(kParameters);

// Names repeat from object to object; the running number appended in render_properties tells them
// apart.
inline constexpr std::string_view kObjectWords[] = {
    "Porta Simples", "Porta de Batente Dupla", "Janela Batente", "Janela de Correr", "Tür einflügelig",
    "Fenster Dreh-Kipp", "Secretária Rectangular", "Schreibtisch", "Cadeira Escritório", "Armário Alto",
    "Küchenschrank", "Estante", "Lavatório", "Sanita Suspensa", "Duschwanne", "Luminária Pendente",
    "Leuchte rund", "Escada Recta", "Guarda Vidro", "Claraboia",
};

// One library object of the document, kept for the favourites made from it.
struct ObjectRecord {
    std::string name;
    struct Parameter {
        // Index into kParameters.
        std::uint16_t spec;
        // Also empty for arrays, dictionaries, texts that needed escaping, empty texts and
        // properties without "value", so an empty text alone does not tell which of these it was.
        std::string value_text;  // the first part's value as a favourite file writes it; empty for null
    };
    std::vector<Parameter> parameters;
};

// property_count counts each part separately, so a three-part parameter adds 3. A grouping object
// adds nothing of its own to either count.
struct PropertiesOutput {
    std::string text;
    std::uint64_t property_count = 0;
    std::uint64_t object_count = 0;
    std::vector<ObjectRecord> favourite_sources;
};

namespace detail {

// The samples make append_json_string use its escapes (quote, backslash, newline, tab, control
// character) and also pass multi-byte UTF-8 through. The empty sample stays empty, or becomes just
// " - " and the object name when the suffix is drawn.
inline void json_text_value(std::string& out, Rng& rng, std::string_view object) {
    static constexpr std::string_view kTexts[] = {
        "Aro em madeira de carvalho", "Vidro duplo 6+12+6", "Ferragens \"Inox\" escovado",
        "Caminho C:\\Biblioteca\\Portas", "Linha 1\nLinha 2", "Tab\tseparado", "Größe & Farbe",
        "Controlo \x01 interno", "Ação → revisão", "Emoji 🚪", "",
    };
    std::string s(rng.pick(kTexts));
    if (rng.chance(0.3)) s += " - " + std::string(object);
    append_json_string(out, s);
}

// Writes one value and gives the text a favourite file would carry for it (empty: none).
inline std::string json_value(std::string& out, Rng& rng, const ParameterSpec& p, const AttributePlan& plan,
                              std::string_view object) {
    // `out` already holds the document so far; the value just written is cut out again from this
    // position at the end.
    const std::size_t start = out.size();
    switch (p.shape) {
        case ValueShape::Pen:
            // About 3% of pens are numbers written as text, such as "12". Of the rest, 2% are -1,
            // and the others favour low pens: 60% fall in 1 to 30, the remainder anywhere in 1 to
            // 255.
            if (rng.chance(0.03))
                append_json_string(out, number_text(rng.between(1, 255)));
            else
                append_number(out, rng.chance(0.02) ? -1 : (rng.chance(0.6) ? rng.between(1, 30) : rng.between(1, 255)));
            break;
        case ValueShape::AttributeIndex: {
            const auto& list = plan.original.of(static_cast<Kind>(p.kind));
            // With no attribute of this kind in the plan the index is simply 1.
            std::int64_t v = list.empty() ? 1 : list[rng.below(list.size())].index;
            if (rng.chance(0.05)) v += 100000;  // an index the attribute file does not have
            // The same index can appear in three spellings: 57 may be written as the text "57", as
            // 57.0 or as plain 57. The shift above comes first, so a missing index can take any of
            // them too.
            if (rng.chance(0.04))
                append_json_string(out, number_text(v));
            else if (rng.chance(0.02)) {
                append_number(out, v);
                out += ".0";
            } else
                append_number(out, v);
            break;
        }
        // One length in ten is a whole number from 0 to 3. The others run from 0.0001 to 4 in
        // steps of 0.0001: a draw of 9000 gives 0.9, since append_rounded drops trailing zeros.
        case ValueShape::Length:
            if (rng.chance(0.1))
                append_number(out, rng.between(0, 3));
            else
                append_rounded(out, static_cast<double>(rng.between(1, 40000)) / 10000.0, 4);
            break;
        // 0 to 360 in tenths: a draw of 905 gives 90.5, and 900 gives 90 without a point.
        case ValueShape::Angle: append_rounded(out, static_cast<double>(rng.between(0, 3600)) / 10.0, 1); break;
        // One draw splits the cases: 10% very small, 5% very large, 5% negative zero, 80% between
        // 0 and 10. Negative zero is written literally because append_double would give "-0",
        // without the fraction.
        case ValueShape::Real: {
            const double r = rng.unit();
            if (r < 0.1)
                append_double(out, 1.5e-7 * static_cast<double>(rng.between(1, 9)));
            else if (r < 0.15)
                append_double(out, 6.02214076e23 * static_cast<double>(rng.between(1, 9)));
            else if (r < 0.2)
                out += "-0.0";
            else
                append_double(out, rng.unit() * 10.0);
            break;
        }
        case ValueShape::SmallInteger: append_number(out, rng.between(-5, 5000)); break;
        case ValueShape::HugeInteger: {
            const double r = rng.unit();
            // append_unsigned is needed because append_number takes a signed value. below()
            // excludes its bound, so the sum ends at 2^64 - 2; 2^64 - 1 comes from its own branch
            // further down.
            if (r < 0.4) {
                // From 2^63 to 2^64 - 1: no signed 64-bit integer holds these.
                append_unsigned(out, 9223372036854775808ull + rng.below(9223372036854775807ull));
            } else if (r < 0.6) {
                // Put together as text, as no 64-bit type can hold it: the fixed digits plus one
                // drawn digit make a number of 22 digits.
                out += "184467440737095516160";  // beyond 2^64 as well
                append_number(out, rng.between(0, 9));
            } else if (r < 0.7) {
                out += "18446744073709551615";
            } else {
                append_number(out, rng.between(1000000, 9223372036854775807ll));
            }
            break;
        }
        case ValueShape::Boolean:
            // One in ten is written as 0 or 1 instead of false or true.
            if (rng.chance(0.1))
                append_number(out, rng.between(0, 1));
            else
                out += rng.chance(0.5) ? "true" : "false";
            break;
        case ValueShape::Text: json_text_value(out, rng, object); break;
        case ValueShape::Title: append_json_string(out, p.description); break;
        // Only "versao" varies. The inner object puts "z" before "a", so key order matters at this
        // depth as well.
        case ValueShape::Dictionary:
            out += "{\"versao\": ";
            append_number(out, rng.between(1, 4));
            out += ", \"classe\": \"IfcDoor\", \"atributos\": [1, \"dois\", null, true, 2.5], \"aninhado\": {\"z\": 1, \"a\": []}}";
            break;
    }
    // A quoted number and a bare one give the same result from here on: "57" and 57 both return
    // 57.
    std::string written = out.substr(start);
    if (!written.empty() && written.front() == '"') {
        // The favourite file carries the text itself; keep it only when it needs no unescaping.
        if (written.find('\\') != std::string::npos) return {};
        // append_json_string writes both quotes even for an empty text, so there are at least two
        // characters to strip.
        return written.substr(1, written.size() - 2);
    }
    // Only the Dictionary shape starts with a brace. Arrays and null do not reach this function;
    // the caller writes them.
    if (!written.empty() && written.front() == '{') return {};
    return written;
}

}  // namespace detail

// Properties until the document reaches `json_bytes`. One object in twenty (on average) is
// remembered for the favourites folder, at most `max_favourites` of them; every object goes
// into `every_object` as well when one is given (for the scaled favourites).
inline PropertiesOutput render_properties(const AttributePlan& plan, std::uint64_t seed, std::uint64_t json_bytes,
                                          std::uint64_t max_favourites = 1500,
                                          std::vector<ObjectRecord>* every_object = nullptr) {
    // Everything in the text comes from one stream in a fixed order. Adding, dropping or
    // reordering a draw below changes all that follows it for the same seed.
    PropertiesOutput result;
    std::string& out = result.text;
    // The size is tested only between objects, so the text runs past json_bytes by part of the
    // last object and the closing bracket; the extra room often spares a reallocation.
    out.reserve(json_bytes + 4096);
    Rng rng(seed, "properties");
    out += "[";
    // Tells whether the array now being written still lacks an element, and so whether the next
    // one needs a comma. The top-level array and a group's inner array share it, which is why it
    // is switched on entering and leaving a group.
    bool first_element = true;
    std::vector<std::uint16_t> order(kParameterCount);
    // The second condition gives at least one object even when json_bytes is 0 or 1.
    for (std::uint64_t object = 1; out.size() < json_bytes || result.property_count == 0; ++object) {
        std::string name = std::string(rng.pick(kObjectWords)) + " " + names::zero_padded(object, 4);
        ObjectRecord record;
        // Drawn from a stream of its own keyed by the object number, so changing max_favourites,
        // or skipping this draw once the limit is reached, leaves the document as it was.
        const bool favourite = result.favourite_sources.size() < max_favourites &&
                               Rng(seed, "favourite-pick", object).chance(0.05);
        record.name = name;
        // Restarting from table order makes the shuffle depend on the random stream alone, not on
        // the previous object's order. Taking the first `count` entries then gives distinct
        // parameters, so no meaning occurs twice in an object.
        for (std::size_t i = 0; i < kParameterCount; ++i) order[i] = static_cast<std::uint16_t>(i);
        rng.shuffle(order);
        // Counts table entries, not properties: entries with several parts write more than one.
        const auto count = static_cast<std::size_t>(rng.between(8, 30));
        // Now and then a grouping object holds a few properties instead of the top-level array.
        const bool grouped = rng.chance(0.01);
        std::string indent = "    ";
        if (grouped) {
            out += first_element ? "\n" : ",\n";
            // The separator before the group belonged to the outer array; its inner array now
            // starts empty.
            first_element = true;
            out += "    {\n        \"grupo\": ";
            append_json_string(out, name);
            out += ",\n        \"propriedades\": [";
            indent = "            ";
        }
        for (std::size_t i = 0; i < count; ++i) {
            const ParameterSpec& p = kParameters[order[i]];
            for (int part = 1; part <= p.parts; ++part) {
                out += first_element ? "\n" : ",\n";
                first_element = false;
                out += indent;
                out += "{\n";
                out += indent;
                out += "    \"meaning\": ";
                // A single-part parameter gives "Estante 0007/largura", a part of several "Estante
                // 0007/pens_vista/2".
                std::string meaning = name + "/" + std::string(p.name);
                if (p.parts > 1) meaning += "/" + number_text(part);
                append_json_string(out, meaning);
                if (!rng.chance(0.1)) {
                    out += ",\n" + indent + "    \"description\": ";
                    append_json_string(out, p.description);
                }
                // Rarely: no "type", a "type" that is no text (both read as "unknown"), or no "value".
                const double r = rng.unit();
                // One draw decides all three oddities, so they exclude each other: below 0.001
                // there is no type, from there to 0.002 the type is a number, from there to 0.003
                // there is no value.
                const bool has_type = r >= 0.001;
                const bool has_value = r < 0.002 || r >= 0.003;
                if (has_type) {
                    out += ",\n" + indent + "    \"type\": ";
                    if (r < 0.002)
                        append_number(out, 7);
                    else
                        append_json_string(out, p.type);
                }
                // Stays empty unless json_value runs, which is how null, arrays and missing values
                // reach the record.
                std::string value_text;
                if (has_value) {
                    out += ",\n" + indent + "    \"value\": ";
                    // 1% null and 1.5% arrays, whatever the declared type; the rest follow the
                    // parameter's shape.
                    const double v = rng.unit();
                    if (v < 0.01) {
                        out += "null";
                    } else if (v < 0.025) {
                        out += "[";
                        // 0 to 4 elements, so empty arrays occur as well.
                        const auto n = rng.between(0, 4);
                        for (std::int64_t k = 0; k < n; ++k) {
                            if (k) out += ", ";
                            if (p.shape == ValueShape::Text)
                                append_json_string(out, "item " + number_text(k));
                            else
                                append_number(out, rng.between(0, 255));
                        }
                        out += "]";
                    } else {
                        value_text = detail::json_value(out, rng, p, plan, name);
                    }
                }
                // No comma or line break here: the next element writes its own separator, and the
                // last one needs none.
                out += "\n" + indent + "}";
                ++result.property_count;
                // Only the first part is kept, so a record holds one entry per parameter, in
                // document order, even when its value text is empty. Without a taker the record
                // stays bare.
                if ((favourite || every_object) && part == 1) record.parameters.push_back({order[i], value_text});
            }
        }
        if (grouped) {
            out += "\n        ]\n    }";
            // The group is itself an element of the outer array, so whatever follows it needs a
            // comma.
            first_element = false;
        }
        ++result.object_count;
        // The copy has to come before the move below, which leaves `record` without its contents.
        if (every_object) every_object->push_back(record);
        if (favourite) result.favourite_sources.push_back(std::move(record));
    }
    out += "\n]\n";
    return result;
}

}  // namespace delva::bench
