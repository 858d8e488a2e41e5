#pragma once

// The reader of Attribute Manager XML files (the original and the new attribute file). It is
// the only reader of that format; it keeps every attribute's element byte for byte in `raw`,
// which the field model, the revisions and the export rewrite instead of re-serialising.
// A pure function of its input: no state, no lock.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "parsers/attribute_file.hpp"
#include "util/result.hpp"

namespace delva {

// Reads the text of an attribute file (one leading byte-order mark skipped). Fails with an
// AppError of kind Attributes whose payload names what is wrong ("XML inválido (posição
// 12): …", "XML de atributos inválido: …"); a failure returns nothing of the file.
//
// The raw texts of the result are slices of one shared copy of `text`. The overload taking
// a shared buffer uses that buffer itself, so a loader that read the file can hand it over
// without a second copy.
//
// A large file is read in parts on several threads, with the same result and the same
// failures as read whole.
struct AttributeXmlOptions {
    unsigned workers = 1;                       // threads reading parts of the file at once
    std::size_t min_part_bytes = std::size_t{4} << 20;  // no part smaller than this
    bool text_checked = false;                  // the caller found all of it XML text (first_invalid_xml_text)
    std::size_t* parts_read = nullptr;          // when set, gets the parts it was read in (1: whole)
};
Result<AttributeFile, AppError> parse_attribute_xml(std::string_view text, const AttributeXmlOptions& options = {});
Result<AttributeFile, AppError> parse_attribute_xml(std::shared_ptr<const std::string> text,
                                                    const AttributeXmlOptions& options = {});

}  // namespace delva
