// The attribute-file reader on arbitrary bytes: it must never crash, and whatever it accepts
// must keep the invariants every later reader relies on, carry exact slices of the input as
// raw texts and survive a JSON round trip unchanged. Read in parts on several threads it must
// give exactly what it gives read whole, failures included.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parsers/attribute_file.hpp"
#include "parsers/attribute_xml.hpp"
#include "parsers/xml_reader.hpp"
#include "fuzz/check.hpp"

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
    if (!result.ok()) {
        check(parts.error().message() == result.error().message());
        return 0;
    }
    check(*parts == *result);
    for (std::size_t i = 0; i < result->attributes.size(); ++i) {
        check(parts->attributes[i].raw.shares_bytes_with(result->attributes[i].raw));
    }
    const delva::AttributeFile& file = *result;
    check(!file.attributes.empty());
    check(delva::validate_attribute_file(file).ok());
    for (const auto& a : file.attributes) {
        check(a.raw.size() >= 2 && a.raw.view().front() == '<' && a.raw.view().back() == '>');
        check(input.find(a.raw.view()) != std::string_view::npos);
        check(delva::xml::first_invalid_utf8(a.raw.view()) == a.raw.size());
    }
    auto back = delva::deserialize_attribute_file(delva::serialize_attribute_file(file));
    check(back.ok() && *back == file);
    return 0;
}
