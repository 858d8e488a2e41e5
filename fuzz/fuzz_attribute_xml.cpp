// The attribute-file reader on arbitrary bytes: it must never crash, and whatever it accepts
// must keep the invariants every later reader relies on, carry exact slices of the input as
// raw texts and survive a JSON round trip unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parsers/attribute_file.hpp"
#include "parsers/attribute_xml.hpp"
#include "parsers/xml_reader.hpp"
#include "fuzz/check.hpp"

using delva::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto result = delva::parse_attribute_xml(input);
    if (!result.ok()) return 0;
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
