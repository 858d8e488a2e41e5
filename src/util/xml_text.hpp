#pragma once

// Which texts XML can carry. Below the parsers, the state and the engine so that every place
// that lets a text into an XML file (field edits, attribute names, pen descriptions) refuses
// the same characters with the same words, and an exported file can always be read again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.hpp"

namespace delva::xml {

// Whether a code point may appear in an XML document (the Char production).
bool is_xml_char(std::uint32_t cp);

// The offset of the first byte that does not belong to a valid UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF refused), or text.size() when there is none.
std::size_t first_invalid_utf8(std::string_view text);
// The same offset, the text checked in shares of at least `min_share` bytes on up to `workers`
// threads (a large file's whole text).
std::size_t first_invalid_utf8(std::string_view text, unsigned workers, std::size_t min_share = std::size_t{4} << 20);

// The offset of the first byte where the text stops being XML text: the first byte that does
// not belong to a valid UTF-8 sequence, or the first byte of a character XML forbids (a control
// character other than tab, line feed and carriage return, U+FFFE, U+FFFF), or text.size().
std::size_t first_invalid_xml_text(std::string_view text);
std::size_t first_invalid_xml_text(std::string_view text, unsigned workers, std::size_t min_share = std::size_t{4} << 20);

// The character XML forbids that begins at text[at], if one does. Anything else there (an XML
// character, invalid UTF-8, the end) gives none.
std::optional<std::uint32_t> forbidden_char_at(std::string_view text, std::size_t at);

// Valid UTF-8 made only of XML characters.
bool is_xml_text(std::string_view text);

}  // namespace delva::xml

namespace delva {

// A field's value: "{key}: o texto contém um carácter que o XML não admite".
Status check_xml_field_text(std::string_view key, std::string_view text);

// A name or a description: "O texto de «{what}» contém um carácter que o XML não admite",
// with `what` the field's shown name ("Nome", "Descrição").
Status check_xml_named_text(std::string_view what, std::string_view text);

}  // namespace delva
