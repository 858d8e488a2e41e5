#pragma once

// The one XML pull tokenizer of the program. Every XML reader and rewriter (attribute files,
// field paths, the rewrite walk, favourite files, the export) reads through it.
//
//   xml::Reader reader(text);
//   for (;;) {
//       const xml::Event& ev = reader.next();
//       if (ev.kind == xml::EventKind::End || ev.kind == xml::EventKind::Error) break;
//       ...
//   }
//
// What it does and does not do:
// - Events cover the input without gaps: each event's `begin` is the previous event's `end`
//   (0 for the first), so byte ranges of tags, text runs and whole elements are exact slices.
// - Empty-element tags are reported as EmptyTag, never as a start and an end.
// - Text is reported raw and untrimmed, cut at every reference; references (`&lt;`, `&#65;`,
//   `&foo;`) come as events of their own with the characters they stand for.
// - End tags must match the open element (checked here, so every consumer gets it).
// - No DTD processing: a document type declaration is skipped whole, nothing is expanded
//   beyond the five predefined entities and character references.
// - Lenient where the documents we read need it (several top-level elements, text at the top
//   level, comments not checked, attributes parsed only on request and malformed ones
//   skipped), strict where a result could break: a bare `&` in text, a character reference
//   to something that is not an XML character (in text or in a quoted value), invalid UTF-8
//   and a character XML forbids written raw anywhere (in text, a name, a value, a comment,
//   CDATA, an instruction) are errors; the last names the character with its line and
//   column as xmllint counts them.
// - No allocation per event: names, texts and attribute values are views into the input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/xml_text.hpp"  // is_xml_char, first_invalid_xml_text

namespace delva::xml {

enum class EventKind : std::uint8_t {
    StartTag,               // <name ...>
    EndTag,                 // </name>
    EmptyTag,               // <name .../>
    Text,                   // character data up to the next '<' or '&'
    Reference,              // &name; &#n; &#xh;
    CData,                  // <![CDATA[...]]>
    Comment,                // <!--...-->
    ProcessingInstruction,  // <?target ...?>
    Declaration,            // <?xml ...?>
    Doctype,                // <!DOCTYPE ...>, internal subset included
    End,                    // end of input; repeated on every later call
    Error,                  // repeated on every later call
};

enum class RefKind : std::uint8_t {
    Predefined,  // lt, gt, amp, apos, quot
    Character,   // a decimal or hexadecimal character reference to an XML character
    Unknown,     // any other entity name, or a '#' form that is not a number: stands for nothing
};

struct Event {
    EventKind kind = EventKind::End;
    std::size_t begin = 0;  // first byte of the event (Error: where the fault was found)
    std::size_t end = 0;    // one past its last byte
    // Tags: the element name as written (prefix included). Processing instruction and
    // declaration: the target. Reference: what stands between '&' and ';'.
    std::string_view name;
    // Text: the raw bytes (no line-end normalisation; see append_text). CData, Comment: the
    // content between the delimiters. Processing instruction, declaration: the data after the
    // target. Doctype: everything between "<!DOCTYPE" and the closing '>'. Reference: the
    // decoded characters (empty for RefKind::Unknown). Error: the message.
    std::string_view text;
    RefKind ref = RefKind::Unknown;
    // StartTag and EmptyTag: the bytes between the name and the closing '>' ('/>' for an
    // empty-element tag), starting at input offset `attributes_begin`. Parse them with
    // AttributeCursor.
    std::string_view attributes;
    std::size_t attributes_begin = 0;
};

// Whether the reader checks that the input is XML text (valid UTF-8 of characters XML admits)
// itself, or its caller has found all of it so (first_invalid_xml_text).
enum class TextCheck : std::uint8_t { Check, Checked };

class Reader {
public:
    explicit Reader(std::string_view input, TextCheck check = TextCheck::Check);
    // Reads input[begin, end) alone, as the reader of the whole input would once its events
    // before `begin` had left the elements `open` open (outermost first): the events keep
    // their offsets in `input`, and the input ends at `end`. Used to read one large document
    // in parts at once; a part is only as the whole reader would see it when `begin` is where
    // one of that reader's events begins, which the caller must find out.
    Reader(std::string_view input, std::size_t begin, std::size_t end, const std::vector<std::string_view>& open,
           TextCheck check = TextCheck::Check);
    // Events may point into the reader itself (decoded references): it stays where it is.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next event. The returned reference and the views in it stay valid until the next
    // call (views into the input stay valid as long as the input does).
    const Event& next();

    // Where the next event begins (the end of the last one).
    std::size_t position() const { return pos_; }
    std::string_view input() const { return full_; }

    // The open elements, outermost first. During a StartTag or EndTag event the last entry
    // is that event's element (an end tag's element is popped at the following call).
    const std::vector<std::string_view>& open_elements() const { return open_; }

private:
    const Event& emit_error(std::size_t at, std::string message);
    const Event& emit_text_fault();
    const Event& end_of_construct(std::size_t at, const char* what);
    const Event& read_markup();
    const Event& read_reference();
    const Event& read_text();
    const Event& read_end_tag();
    const Event& read_start_tag();
    const Event& read_bang();
    const Event& read_pi();

    std::string_view full_;  // the whole input
    std::string_view in_;    // the input up to its first byte that is not XML text
    std::size_t pos_ = 0;
    bool pop_pending_ = false;
    bool done_ = false;
    Event ev_;
    std::vector<std::string_view> open_;
    std::string message_;
    char ref_buf_[4] = {};
};

struct Attribute {
    std::string_view name;
    std::string_view raw_value;  // between the quotes, undecoded
    std::size_t name_begin = 0;  // input offsets
    std::size_t value_begin = 0;
    std::size_t value_end = 0;
};

// Walks the attributes of a StartTag or EmptyTag event in order, repeated names included.
// Malformed ones (a name without '=', a value without quotes) are skipped.
class AttributeCursor {
public:
    explicit AttributeCursor(const Event& tag)
        : text_(tag.attributes), base_(tag.attributes_begin) {}
    AttributeCursor(std::string_view attributes, std::size_t base) : text_(attributes), base_(base) {}

    std::optional<Attribute> next();

private:
    std::string_view text_;
    std::size_t base_;
    std::size_t i_ = 0;
};

// Appends raw character data (a Text event or CDATA content) with XML line-end handling: a
// carriage return followed by a line feed, and a lone carriage return, become one line feed.
void append_text(std::string& out, std::string_view raw);

// Decodes an attribute value: predefined entities and character references replaced, each
// tab, line feed and carriage return written as a space. None when the value holds any other
// reference, a malformed one or a bare '&'.
std::optional<std::string> decode_attribute_value(std::string_view raw);

// Where byte `at` of a document stands, as xmllint counts it: lines from 1, each ended by a line
// feed (a carriage return alone ends none), columns from 1 in characters, a tab one of them.
struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;
};
LineColumn line_and_column(std::string_view text, std::size_t at);

// Removes Unicode white space (the White_Space property) at both ends.
std::string_view trim(std::string_view text);

}  // namespace delva::xml
