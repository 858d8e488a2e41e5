// The tokenizer on arbitrary bytes: it must never crash, read out of bounds or loop, its
// events must cover the input without gaps, none may reach past the first byte that is not
// XML text (invalid UTF-8 or a character XML forbids), and nothing it decodes may be invalid
// UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parsers/xml_reader.hpp"
#include "fuzz/check.hpp"

using delva::fuzz::check;

namespace {


bool valid_utf8(std::string_view s) { return delva::xml::first_invalid_utf8(s) == s.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace delva::xml;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t valid_prefix = first_invalid_xml_text(input);
    Reader reader(input);
    std::size_t expect_begin = 0;
    std::string text;
    for (std::size_t guard = 0; guard <= size + 1; ++guard) {
        const Event& ev = reader.next();
        if (ev.kind == EventKind::Error) {
            check(ev.begin <= size);
            check(!ev.text.empty());
            check(reader.next().kind == EventKind::Error);
            return 0;
        }
        check(ev.begin == expect_begin);
        if (ev.kind == EventKind::End) {
            check(ev.begin == size);
            check(reader.next().kind == EventKind::End);
            return 0;
        }
        check(ev.end > ev.begin && ev.end <= valid_prefix);
        check(reader.position() == ev.end);
        switch (ev.kind) {
            case EventKind::StartTag:
            case EventKind::EmptyTag: {
                check(!ev.name.empty());
                check(ev.attributes_begin + ev.attributes.size() <= ev.end);
                AttributeCursor cursor(ev);
                while (auto a = cursor.next()) {
                    check(a->value_begin >= ev.begin && a->value_end <= ev.end && a->value_begin <= a->value_end);
                    check(input.substr(a->value_begin, a->value_end - a->value_begin) == a->raw_value);
                    if (auto decoded = decode_attribute_value(a->raw_value)) check(valid_utf8(*decoded));
                }
                if (ev.kind == EventKind::StartTag) check(reader.open_elements().back() == ev.name);
                break;
            }
            case EventKind::EndTag: check(reader.open_elements().back() == ev.name); break;
            case EventKind::Text:
            case EventKind::CData:
                text.clear();
                append_text(text, ev.text);
                check(text.find('\r') == std::string::npos);
                check(valid_utf8(trim(text)));
                break;
            case EventKind::Reference: check(ev.ref != RefKind::Unknown ? !ev.text.empty() : ev.text.empty());
                check(valid_utf8(ev.text));
                break;
            default: break;
        }
        expect_begin = ev.end;
    }
    check(false);  // more events than bytes: the reader did not advance
    return 0;
}
