#include "parsers/attribute_xml.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "host/core/log.hpp"
#include "parsers/xml_reader.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace {

constexpr std::string_view kLogTarget = "delva_lib::parsers::attribute_xml";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kShownProblems = 5;

struct PenDraft {
    std::optional<std::uint32_t> index;
    std::string index_text;
    std::optional<double> width;
    std::optional<std::uint32_t> red, green, blue;
    std::string description;
};

struct AttributeDraft {
    std::string_view element;
    std::size_t start = 0;
    std::optional<std::uint32_t> index;
    std::string name;
    std::string guid;
    std::vector<XmlPen> pens;
    std::optional<PenDraft> pen;
    std::vector<std::string> problems;
};

// The first problems in full and the number of the rest: a broken file may have thousands.
struct Problems {
    std::vector<std::string> shown;
    std::size_t count = 0;

    void add(std::string p) {
        if (shown.size() < kShownProblems) shown.push_back(std::move(p));
        ++count;
    }
};


bool names_are(const std::vector<std::string_view>& stack, std::size_t from, std::initializer_list<std::string_view> names) {
    if (stack.size() != from + names.size()) return false;
    std::size_t i = from;
    for (std::string_view n : names) {
        if (stack[i++] != n) return false;
    }
    return true;
}

// Four names deep with RegisteredAttributes and Attributes above: an attribute element.
bool is_attribute_element(const std::vector<std::string_view>& stack) {
    return stack.size() == 4 && stack[1] == "RegisteredAttributes" && stack[2] == "Attributes" && stack[3] != "RefID";
}

class AttributeXmlParser {
public:
    AttributeXmlParser(std::shared_ptr<const std::string> buffer, std::size_t offset)
        : buffer_(std::move(buffer)), offset_(offset),
          text_(std::string_view(*buffer_).substr(offset)), reader_(text_) {
        buf_.reserve(256);
    }

    Result<AttributeFile, std::string> run();

private:
    void start_tag(const xml::Event& ev);
    void end_tag(const xml::Event& ev);
    void finish_pen(AttributeDraft& a);
    void finish_attribute(const xml::Event& ev);
    Result<AttributeFile, std::string> finish();
    void read_header(const xml::Event& ev);

    std::shared_ptr<const std::string> buffer_;
    std::size_t offset_;
    std::string_view text_;
    xml::Reader reader_;
    std::string buf_;
    bool root_seen_ = false;
    std::optional<AttributeDraft> current_;
    Problems problems_;
    AttributeFile file_;
};

void AttributeXmlParser::read_header(const xml::Event& ev) {
    xml::AttributeCursor cursor(ev);
    while (auto a = cursor.next()) {
        std::string* target = a->name == "Mv" ? &file_.header.mv : a->name == "Sv" ? &file_.header.sv : nullptr;
        if (target) *target = xml::decode_attribute_value(a->raw_value).value_or(std::string());
    }
}

void AttributeXmlParser::start_tag(const xml::Event& ev) {
    const auto& stack = reader_.open_elements();  // holds this element already
    if (stack.size() == 3 && stack[1] == "RegisteredAttributes" && stack[2] == "Attributes") {
        XmlGroup group;
        xml::AttributeCursor cursor(ev);
        while (auto a = cursor.next()) {
            if (a->name == "Type") {
                group.type_label = xml::decode_attribute_value(a->raw_value).value_or(std::string());
                break;
            }
        }
        file_.groups.push_back(std::move(group));
    } else if (is_attribute_element(stack)) {
        current_.emplace();
        current_->element = ev.name;
        current_->start = ev.begin;
    } else if (current_ && names_are(stack, 4, {"Pens", "Pen"})) {
        current_->pen.emplace();
    }
}

void AttributeXmlParser::end_tag(const xml::Event& ev) {
    const auto& stack = reader_.open_elements();  // still holds this element
    const std::string_view v = xml::trim(buf_);
    if (current_ && is_attribute_element(stack)) {
        finish_attribute(ev);
        return;
    }
    if (stack.size() == 2 && ev.name == "PlatformSign") {
        file_.header.platform_sign = std::string(v);
        return;
    }
    if (stack.size() == 4 && stack[2] == "Attributes" && ev.name == "RefID") {
        if (!file_.groups.empty()) file_.groups.back().ref_id = std::string(v);
        return;
    }
    if (!current_ || stack.size() < 5) return;
    AttributeDraft& a = *current_;
    if (names_are(stack, 4, {"Index"})) {
        a.index = parse_u32(v);
    } else if (names_are(stack, 4, {"Name"})) {
        if (a.name.empty()) a.name = std::string(v);
    } else if (names_are(stack, 4, {"OdbObj", "OdbRef", "guid"})) {
        a.guid = std::string(v);
    } else if (names_are(stack, 4, {"Pens", "Pen"})) {
        if (a.pen) finish_pen(a);
    } else if (a.pen && stack.size() >= 7 && stack[4] == "Pens" && stack[5] == "Pen") {
        PenDraft& pen = *a.pen;
        if (names_are(stack, 6, {"Description"})) {
            pen.description = std::string(v);
        } else if (names_are(stack, 6, {"Index"})) {
            pen.index_text = std::string(v);
            pen.index = parse_u32(v);
        } else if (names_are(stack, 6, {"Width"})) {
            auto w = parse_float(v);
            if (w && std::isfinite(*w) && *w >= 0.0) pen.width = *w;  // -0.0 >= 0.0 holds
            else pen.width.reset();
        } else if (stack.size() == 8 && stack[6] == "RGBColor") {
            std::optional<std::uint32_t>* channel = stack[7] == "Red"     ? &pen.red
                                                    : stack[7] == "Green" ? &pen.green
                                                    : stack[7] == "Blue"  ? &pen.blue
                                                                          : nullptr;
            if (channel) {
                auto c = parse_u32(v);
                if (c && *c <= 65535) *channel = c;
                else channel->reset();
            }
        }
    }
}

void AttributeXmlParser::finish_pen(AttributeDraft& a) {
    PenDraft pen = std::move(*a.pen);
    a.pen.reset();
    // An Index or Name that follows the pens in the file does not reach these messages.
    const std::string t = a.index ? std::to_string(*a.index) : std::string();
    if (!pen.index || *pen.index < 1 || *pen.index > 255) {
        a.problems.push_back(fmt::format("conjunto de canetas {} «{}» com a caneta «{}» fora de 1–255", t, a.name, pen.index_text));
        return;
    }
    if (!pen.width || !pen.red || !pen.green || !pen.blue) {
        a.problems.push_back(fmt::format("conjunto de canetas {} «{}»: caneta {} com espessura ou cor inválida", t, a.name, *pen.index));
        return;
    }
    a.pens.push_back(XmlPen{*pen.index, *pen.width, Color{channel_to_8_bits(*pen.red), channel_to_8_bits(*pen.green), channel_to_8_bits(*pen.blue)},
                            std::move(pen.description)});
}

void AttributeXmlParser::finish_attribute(const xml::Event& ev) {
    AttributeDraft a = std::move(*current_);
    current_.reset();
    if (!a.index) {
        log::warn(kLogTarget, "Atributo <{}> «{}» sem índice: ignorado", a.element, a.name);
        return;
    }
    for (auto& p : a.problems) problems_.add(std::move(p));
    bool seen[256] = {};
    for (const XmlPen& pen : a.pens) {
        if (seen[pen.index]) {
            problems_.add(fmt::format("conjunto de canetas {} «{}» com a caneta {} repetida", *a.index, a.name, pen.index));
        }
        seen[pen.index] = true;
    }
    AttributeKind kind = attribute_kind_from_element(a.element);
    if (!file_.groups.empty()) {
        auto& kinds = file_.groups.back().kinds;
        bool held = false;
        for (const auto& k : kinds) held = held || k == kind;
        if (!held) kinds.push_back(kind);
    }
    if (kind == AttributeKind::PenTables) {
        file_.pen_tables.push_back(XmlPenTable{*a.index, a.name, a.guid, std::move(a.pens)});
    }
    XmlAttribute attr;
    attr.kind = std::move(kind);
    attr.index = *a.index;
    attr.name = std::move(a.name);
    attr.guid = std::move(a.guid);
    attr.raw = SharedText::slice(buffer_, offset_ + a.start, offset_ + ev.end);
    file_.attributes.push_back(std::move(attr));
}

Result<AttributeFile, std::string> AttributeXmlParser::finish() {
    const auto& stack = reader_.open_elements();
    if (!stack.empty()) {
        return fail(fmt::format("XML incompleto: o ficheiro termina dentro de <{}> ({} atributos lidos). Exporte de novo no "
                                "Gestor de Atributos",
                                stack.back(), file_.attributes.size()));
    }
    if (!root_seen_) return fail("Ficheiro vazio: não tem o elemento <AttributeFile> do Gestor de Atributos");
    if (file_.attributes.empty()) return fail("O XML não tem atributos: exporte todos os atributos no Gestor de Atributos");

    std::unordered_map<KindIndex, std::size_t, KindIndexHash> last_seen;
    last_seen.reserve(file_.attributes.size());
    for (std::size_t i = 0; i < file_.attributes.size(); ++i) {
        const XmlAttribute& a = file_.attributes[i];
        auto [it, inserted] = last_seen.try_emplace(KindIndex{&a.kind, a.index}, i);
        if (!inserted) {
            problems_.add(fmt::format("{} com o índice {} repetido («{}» e «{}»)", attribute_kind_label(a.kind), a.index,
                                      file_.attributes[it->second].name, a.name));
            it->second = i;
        }
    }

    if (problems_.count > 0) {
        std::string joined;
        for (std::size_t i = 0; i < problems_.shown.size(); ++i) {
            if (i) joined += "; ";
            joined += problems_.shown[i];
        }
        std::string suffix = problems_.count > kShownProblems
                                 ? fmt::format(" (e mais {})", problems_.count - kShownProblems)
                                 : std::string();
        return fail(fmt::format("XML de atributos inválido: {}{}", joined, suffix));
    }
    log::info(kLogTarget, "XML de atributos: {} atributos, {} tabelas de canetas", file_.attributes.size(),
              file_.pen_tables.size());
    return std::move(file_);
}

Result<AttributeFile, std::string> AttributeXmlParser::run() {
    for (;;) {
        const xml::Event& ev = reader_.next();
        switch (ev.kind) {
            case xml::EventKind::Error:
                return fail(fmt::format("XML inválido (posição {}): {}", ev.begin, ev.text));
            case xml::EventKind::End:
                return finish();
            case xml::EventKind::StartTag:
                if (reader_.open_elements().size() == 1) {
                    if (ev.name != "AttributeFile") {
                        return fail(fmt::format("Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <{}>)", ev.name));
                    }
                    root_seen_ = true;
                    read_header(ev);
                } else {
                    start_tag(ev);
                }
                buf_.clear();
                break;
            case xml::EventKind::EmptyTag:
                // Below the root an empty-element tag opens nothing, holds no text and makes
                // no attribute, pen or value.
                if (reader_.open_elements().empty()) {
                    if (ev.name != "AttributeFile") {
                        return fail(fmt::format("Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <{}>)", ev.name));
                    }
                    root_seen_ = true;
                }
                break;
            case xml::EventKind::EndTag:
                end_tag(ev);
                buf_.clear();
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                xml::append_text(buf_, ev.text);
                break;
            case xml::EventKind::Reference:
                buf_.append(ev.text);
                break;
            default:  // comments, processing instructions, the declaration, a document type
                break;
        }
    }
}

Result<AttributeFile, AppError> parse_buffer(std::shared_ptr<const std::string> buffer) {
    std::size_t offset = std::string_view(*buffer).starts_with(kBom) ? kBom.size() : 0;
    AttributeXmlParser parser(std::move(buffer), offset);
    auto result = parser.run();
    if (!result) return fail(AppError::attributes(std::move(result).error()));
    return std::move(result).value();
}

}  // namespace

Result<AttributeFile, AppError> parse_attribute_xml(std::string_view text) {
    return parse_buffer(std::make_shared<const std::string>(text));
}

Result<AttributeFile, AppError> parse_attribute_xml(std::shared_ptr<const std::string> text) {
    if (!text) text = std::make_shared<const std::string>();
    return parse_buffer(std::move(text));
}

}  // namespace delva
