#pragma once

#include <memory>
#include <string>

#include "parsers/attribute_xml.hpp"

namespace delva::fuzz {

// A fuzzer's fixed attribute file, parsed once; a sample that does not parse stops the fuzzer.
inline const AttributeFile& parsed_once(const char* text) {
    static const AttributeFile* file = [text] {
        auto parsed = parse_attribute_xml(std::make_shared<const std::string>(text));
        if (!parsed.ok()) __builtin_trap();
        return new AttributeFile(std::move(parsed).value());
    }();
    return *file;
}

}  // namespace delva::fuzz
