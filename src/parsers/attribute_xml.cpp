#include "parsers/attribute_xml.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "host/core/log.hpp"
#include "parsers/xml_reader.hpp"
#include "util/numbers.hpp"
#include "util/work_queue.hpp"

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

// What one part of a file read on its own gives, to be joined to the parts before it. Its
// attributes up to its first group belong to the group open where the part begins.
struct PartRead {
    bool clean = false;  // read to its end, nothing refused, nothing to report
    AttributeFile file;  // its attributes, pen tables and the groups it starts
    std::vector<AttributeKind> carried_kinds;  // added to the group open at its start
    std::optional<std::string> carried_ref_id;
    bool platform_sign_seen = false;
};

// A file read in parts at once must give exactly what it gives read whole; the split points
// are a guess, checked afterwards (see read_in_parts).
struct PartSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    const std::vector<std::string_view>* open = nullptr;  // what is open at `begin`
};

class AttributeXmlParser {
public:
    AttributeXmlParser(std::shared_ptr<const std::string> buffer, std::size_t offset, xml::TextCheck check)
        : buffer_(std::move(buffer)), offset_(offset),
          text_(std::string_view(*buffer_).substr(offset)), reader_(text_, check) {
        buf_.reserve(256);
    }
    // One part of the text: [span.begin, span.end) of the text after `offset`.
    AttributeXmlParser(std::shared_ptr<const std::string> buffer, std::size_t offset, xml::TextCheck check,
                       const PartSpan& span)
        : buffer_(std::move(buffer)), offset_(offset), text_(std::string_view(*buffer_).substr(offset)),
          reader_(text_, span.begin, span.end, span.open ? *span.open : std::vector<std::string_view>{}, check),
          whole_(false), resumed_(span.begin > 0), root_seen_(resumed_) {
        buf_.reserve(256);
    }

    Result<AttributeFile, std::string> run();
    // Reads the part; `closing` is what must be open at its end (the next part's `open`).
    PartRead run_part(const std::vector<std::string_view>& closing);

private:
    std::optional<std::string> read_events();
    void start_tag(const xml::Event& ev);
    void end_tag(const xml::Event& ev);
    void finish_pen(AttributeDraft& a);
    void finish_attribute(const xml::Event& ev);
    Result<AttributeFile, std::string> finish();
    void read_header(const xml::Event& ev);
    XmlGroup* open_group();

    std::shared_ptr<const std::string> buffer_;
    std::size_t offset_;
    std::string_view text_;
    xml::Reader reader_;
    std::string buf_;
    // A part reports nothing itself: anything it cannot decide alone (an attribute to warn
    // about, a problem, and after the first part a second root) makes it unclean, so that the
    // file is read whole instead. A part after the first begins inside the root, in a group
    // that a part before it began.
    bool whole_ = true;
    bool resumed_ = false;
    bool clean_ = true;
    bool root_seen_ = false;
    bool platform_sign_seen_ = false;
    XmlGroup carried_;
    std::optional<std::string> carried_ref_id_;
    std::optional<AttributeDraft> current_;
    Problems problems_;
    AttributeFile file_;
};

XmlGroup* AttributeXmlParser::open_group() {
    if (!file_.groups.empty()) return &file_.groups.back();
    return resumed_ ? &carried_ : nullptr;
}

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
        platform_sign_seen_ = true;
        return;
    }
    if (stack.size() == 4 && stack[2] == "Attributes" && ev.name == "RefID") {
        if (!file_.groups.empty()) file_.groups.back().ref_id = std::string(v);
        else if (resumed_) carried_ref_id_ = std::string(v);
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
        if (!whole_) {
            clean_ = false;  // the warning is the whole reader's, in its order
            return;
        }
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
    if (XmlGroup* group = open_group()) {
        auto& kinds = group->kinds;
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

// The checks over the whole file once every attribute is read, and the result.
Result<AttributeFile, std::string> finish_file(AttributeFile file, Problems problems) {
    std::unordered_map<KindIndex, std::size_t, KindIndexHash> last_seen;
    last_seen.reserve(file.attributes.size());
    for (std::size_t i = 0; i < file.attributes.size(); ++i) {
        const XmlAttribute& a = file.attributes[i];
        auto [it, inserted] = last_seen.try_emplace(KindIndex{&a.kind, a.index}, i);
        if (!inserted) {
            problems.add(fmt::format("{} com o índice {} repetido («{}» e «{}»)", attribute_kind_label(a.kind), a.index,
                                     file.attributes[it->second].name, a.name));
            it->second = i;
        }
    }

    if (problems.count > 0) {
        std::string joined;
        for (std::size_t i = 0; i < problems.shown.size(); ++i) {
            if (i) joined += "; ";
            joined += problems.shown[i];
        }
        std::string suffix = problems.count > kShownProblems
                                 ? fmt::format(" (e mais {})", problems.count - kShownProblems)
                                 : std::string();
        return fail(fmt::format("XML de atributos inválido: {}{}", joined, suffix));
    }
    log::info(kLogTarget, "XML de atributos: {} atributos, {} tabelas de canetas", file.attributes.size(),
              file.pen_tables.size());
    return file;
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
    return finish_file(std::move(file_), std::move(problems_));
}

Result<AttributeFile, std::string> AttributeXmlParser::run() {
    if (auto failure = read_events()) return fail(std::move(*failure));
    return finish();
}

bool same_names(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

PartRead AttributeXmlParser::run_part(const std::vector<std::string_view>& closing) {
    PartRead part;
    const bool stopped = read_events().has_value();
    part.clean = !stopped && clean_ && root_seen_ && problems_.count == 0 && !current_ &&
                 same_names(reader_.open_elements(), closing);
    if (!part.clean) return part;
    part.file = std::move(file_);
    part.carried_kinds = std::move(carried_.kinds);
    part.carried_ref_id = std::move(carried_ref_id_);
    part.platform_sign_seen = platform_sign_seen_;
    return part;
}

std::optional<std::string> AttributeXmlParser::read_events() {
    for (;;) {
        const xml::Event& ev = reader_.next();
        switch (ev.kind) {
            case xml::EventKind::Error:
                return fmt::format("XML inválido (posição {}): {}", ev.begin, ev.text);
            case xml::EventKind::End:
                return std::nullopt;
            case xml::EventKind::StartTag:
                if (reader_.open_elements().size() == 1) {
                    if (resumed_) return "";  // a second root: left to the whole reader
                    if (ev.name != "AttributeFile") {
                        return fmt::format("Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <{}>)", ev.name);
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
                    if (resumed_) return "";
                    if (ev.name != "AttributeFile") {
                        return fmt::format("Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <{}>)", ev.name);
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

// Where the parts of `text` may begin: each before a start tag written on a line of its own
// with the indentation of the file's first attribute, so at the depth of the attributes when
// the file is laid out as Attribute Manager writes it. None for a file laid out otherwise.
// `open` gets what a reader holds open before such a tag.
std::vector<std::size_t> part_starts(std::string_view text, std::size_t parts, std::size_t min_part_bytes,
                                     xml::TextCheck check, std::vector<std::string_view>& open) {
    // The first attribute is looked for in the head only: a file whose first attribute comes
    // later is read whole.
    xml::Reader reader(text.substr(0, std::max<std::size_t>(min_part_bytes, 1 << 16)), check);
    std::size_t first = std::string_view::npos;
    for (;;) {
        const xml::Event& ev = reader.next();
        if (ev.kind == xml::EventKind::End || ev.kind == xml::EventKind::Error) return {};
        if (ev.kind == xml::EventKind::StartTag && is_attribute_element(reader.open_elements())) {
            open.assign(reader.open_elements().begin(), reader.open_elements().end() - 1);
            first = ev.begin;
            break;
        }
    }
    const std::size_t line = text.rfind('\n', first);
    if (line == std::string_view::npos) return {};
    const std::string_view indent = text.substr(line + 1, first - line - 1);
    if (indent.find_first_not_of(" \t") != std::string_view::npos) return {};
    std::string marker(1, '\n');
    marker.append(indent);
    marker.push_back('<');

    std::vector<std::size_t> starts;
    std::size_t from = first;
    for (std::size_t k = 1; k < parts; ++k) {
        std::size_t at = std::max(from, text.size() / parts * k);
        for (;;) {
            at = text.find(marker, at);
            if (at == std::string_view::npos) return starts;
            at += marker.size() - 1;  // the '<'
            const char next = at + 1 < text.size() ? text[at + 1] : '/';
            if (next != '/' && next != '!' && next != '?') break;
        }
        starts.push_back(at);
        from = at + min_part_bytes;
    }
    return starts;
}

// The file read in parts on several threads, or nothing when that does not give exactly what
// reading it whole gives: each part is read as the whole reader would read it from there if
// it held there what the part assumes, and a part that ends with the reader holding just that
// at the next part's start (nothing refused, nothing left to report on the way) proves the
// next part's assumption. Anything else (a file laid out otherwise, an error, a problem, a
// warning) leaves the file to the whole reader, whose messages and order are the ones to give.
std::optional<AttributeFile> read_in_parts(const std::shared_ptr<const std::string>& buffer, std::size_t offset,
                                           const AttributeXmlOptions& options, std::size_t& parts_read) {
    const std::string_view text = std::string_view(*buffer).substr(offset);
    const std::size_t wanted = std::min<std::size_t>(options.workers, text.size() / std::max<std::size_t>(options.min_part_bytes, 1));
    if (wanted < 2) return std::nullopt;
    std::vector<std::string_view> open;
    const xml::TextCheck check = options.text_checked ? xml::TextCheck::Checked : xml::TextCheck::Check;
    const std::vector<std::size_t> starts = part_starts(text, wanted, options.min_part_bytes, check, open);
    if (starts.empty()) return std::nullopt;
    const std::vector<std::string_view> none;
    std::vector<PartRead> parts(starts.size() + 1);
    auto read_part = [&](std::size_t i) {
        PartSpan span;
        span.begin = i == 0 ? 0 : starts[i - 1];
        span.end = i < starts.size() ? starts[i] : text.size();
        span.open = i == 0 ? &none : &open;
        AttributeXmlParser parser(buffer, offset, check, span);
        parts[i] = parser.run_part(i < starts.size() ? open : none);
    };
    run_each(options.workers, parts.size(), read_part);
    for (const PartRead& part : parts) {
        if (!part.clean) return std::nullopt;
    }
    parts_read = parts.size();

    AttributeFile file = std::move(parts[0].file);
    std::size_t attributes = 0, pen_tables = 0;
    for (const PartRead& part : parts) {
        attributes += part.file.attributes.size();
        pen_tables += part.file.pen_tables.size();
    }
    file.attributes.reserve(attributes);
    file.pen_tables.reserve(pen_tables);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        PartRead& part = parts[i];
        if (!file.groups.empty()) {
            auto& kinds = file.groups.back().kinds;
            for (AttributeKind& kind : part.carried_kinds) {
                if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(std::move(kind));
            }
            if (part.carried_ref_id) file.groups.back().ref_id = std::move(*part.carried_ref_id);
        }
        if (part.platform_sign_seen) file.header.platform_sign = std::move(part.file.header.platform_sign);
        std::move(part.file.attributes.begin(), part.file.attributes.end(), std::back_inserter(file.attributes));
        std::move(part.file.pen_tables.begin(), part.file.pen_tables.end(), std::back_inserter(file.pen_tables));
        std::move(part.file.groups.begin(), part.file.groups.end(), std::back_inserter(file.groups));
        part = PartRead{};
    }
    return file;
}

Result<AttributeFile, AppError> parse_buffer(std::shared_ptr<const std::string> buffer, const AttributeXmlOptions& options) {
    std::size_t offset = std::string_view(*buffer).starts_with(kBom) ? kBom.size() : 0;
    Result<AttributeFile, std::string> result = fail(std::string());
    std::size_t parts_read = 1;
    if (std::optional<AttributeFile> parts = read_in_parts(buffer, offset, options, parts_read)) {
        // Every part ended where the next began, the last with nothing open, and the first
        // saw the root and holds the first attribute: what is left of the whole reader's
        // checks is the file's own.
        result = finish_file(std::move(*parts), Problems{});
    } else {
        AttributeXmlParser parser(std::move(buffer), offset,
                                  options.text_checked ? xml::TextCheck::Checked : xml::TextCheck::Check);
        result = parser.run();
    }
    if (options.parts_read) *options.parts_read = parts_read;
    if (!result) return fail(AppError::attributes(std::move(result).error()));
    return std::move(result).value();
}

}  // namespace

Result<AttributeFile, AppError> parse_attribute_xml(std::string_view text, const AttributeXmlOptions& options) {
    return parse_buffer(std::make_shared<const std::string>(text), options);
}

Result<AttributeFile, AppError> parse_attribute_xml(std::shared_ptr<const std::string> text,
                                                    const AttributeXmlOptions& options) {
    if (!text) text = std::make_shared<const std::string>();
    return parse_buffer(std::move(text), options);
}

}  // namespace delva
