// The attribute-file reader on arbitrary bytes: it must never crash, and whatever it accepts
// must keep the invariants every later reader relies on, carry exact slices of the input as
// raw texts and survive a JSON round trip unchanged. Read in parts on several threads it must
// give exactly what it gives read whole, failures included, and the same when the caller has
// checked the text first, as the load does. What it accepts must export to XML text: no
// character XML forbids may reach the document, from a raw text or any value.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/export_xml.hpp"
#include "parsers/attribute_file.hpp"
#include "parsers/attribute_xml.hpp"
#include "parsers/xml_reader.hpp"
#include "fuzz/check.hpp"
#include "util/xml_text.hpp"

using delva::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto buffer = std::make_shared<const std::string>(input);
    auto result = delva::parse_attribute_xml(buffer);
    delva::AttributeXmlOptions in_parts;
    in_parts.workers = 3;
    in_parts.min_part_bytes = 1;
    auto parts = delva::parse_attribute_xml(buffer, in_parts);
    check(parts.ok() == result.ok());
    const std::size_t fault = delva::xml::first_invalid_xml_text(input);
    check(delva::xml::first_invalid_xml_text(input, 3, 1) == fault);
    if (!result.ok()) {
        check(parts.error().message() == result.error().message());
        return 0;
    }
    check(*parts == *result);
    check(fault == input.size());
    delva::AttributeXmlOptions checked = in_parts;
    checked.text_checked = true;
    auto read_checked = delva::parse_attribute_xml(buffer, checked);
    check(read_checked.ok() && *read_checked == *result);
    for (std::size_t i = 0; i < result->attributes.size(); ++i) {
        check(parts->attributes[i].raw.shares_bytes_with(result->attributes[i].raw));
    }
    const delva::AttributeFile& file = *result;
    check(!file.attributes.empty());
    check(delva::validate_attribute_file(file).ok());
    for (const auto& a : file.attributes) {
        check(a.raw.size() >= 2 && a.raw.view().front() == '<' && a.raw.view().back() == '>');
        check(input.find(a.raw.view()) != std::string_view::npos);
        check(delva::xml::is_xml_text(a.raw.view()));
    }
    auto exported = delva::export_attribute_file(file, {}, {}, delva::ExportScope::All);
    check(exported.ok());
    check(delva::xml::is_xml_text(exported->text));
    auto back = delva::deserialize_attribute_file(delva::serialize_attribute_file(file));
    check(back.ok() && *back == file);
    return 0;
}
