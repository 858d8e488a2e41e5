/*
 * Checks the XML reader as a stream of events: each call of next gives one tag, text, reference or
 * other piece, until an end or an error that then repeats. The helper events turns a whole input
 * into lines, which lets most tests compare tables of strings, while others look at byte ranges,
 * attributes and open elements directly. The remaining tests cover the functions around the
 * reader: decoding attribute values, unifying line ends, trimming, locating a byte as line and
 * column, and scanning for invalid UTF-8 or forbidden characters.
 */
#include "parsers/xml_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delva::xml {
namespace {

const char* kind_name(EventKind k) {
    // The switch has no default, so a compiler that warns about unhandled enumerators points to a
    // kind added later. The "?" after it is for values outside the enumeration.
    switch (k) {
        case EventKind::StartTag: return "start";
        case EventKind::EndTag: return "end";
        case EventKind::EmptyTag: return "empty";
        case EventKind::Text: return "text";
        case EventKind::Reference: return "ref";
        case EventKind::CData: return "cdata";
        case EventKind::Comment: return "comment";
        case EventKind::ProcessingInstruction: return "pi";
        case EventKind::Declaration: return "decl";
        case EventKind::Doctype: return "doctype";
        case EventKind::End: return "eof";
        case EventKind::Error: return "error";
    }
    return "?";
}

// One line per event: kind, then the name and the text where the kind has them.
std::vector<std::string> events(std::string_view input) {
    Reader r(input);
    std::vector<std::string> out;
    for (;;) {
        const Event& ev = r.next();
        // Names and texts are copied into the line, so the result does not depend on the event or
        // the input once the function returns. An entity shows as "ref lt=<", and an error as
        // "error@5" with its message, where the number is the byte offset.
        std::string line = kind_name(ev.kind);
        switch (ev.kind) {
            case EventKind::StartTag:
            case EventKind::EmptyTag:
            case EventKind::EndTag: line += " " + std::string(ev.name); break;
            case EventKind::Reference: line += " " + std::string(ev.name) + "=" + std::string(ev.text); break;
            case EventKind::ProcessingInstruction:
            case EventKind::Declaration: line += " " + std::string(ev.name) + "|" + std::string(ev.text); break;
            case EventKind::End: break;
            case EventKind::Error: line += "@" + std::to_string(ev.begin) + " " + std::string(ev.text); break;
            default: line += "|" + std::string(ev.text); break;
        }
        out.push_back(line);
        // Ending at both kinds is necessary: the reader goes on repeating its end or its error, so
        // the loop has no other way out.
        if (ev.kind == EventKind::End || ev.kind == EventKind::Error) return out;
    }
}

using Lines = std::vector<std::string>;

TEST(XmlReader, ReportsEveryKindOfEventInOrder) {
    struct Case {
        std::string input;
        Lines expected;
    };
    // The reader is more lenient than a full XML parser: text outside the root and several roots
    // pass. An unknown entity or a malformed number such as "&#xZZ;" is a reference with empty
    // text and no error, and an upper-case "X" is not taken as the hexadecimal mark. A bare "&"
    // passes inside an attribute value but not in text, as the next test shows.
    const std::vector<Case> cases = {
        {"", {"eof"}},
        {"<a>x</a>", {"start a", "text|x", "end a", "eof"}},
        {"<a/>", {"empty a", "eof"}},
        {"<a b=\"1\" />", {"empty a", "eof"}},
        {"<p:a></p:a >", {"start p:a", "end p:a", "eof"}},
        {"<?xml version=\"1.0\"?><a/>", {"decl xml|version=\"1.0\"", "empty a", "eof"}},
        {"<?pi  some data?>", {"pi pi|some data", "eof"}},
        {"<a><!-- c -- d --></a>", {"start a", "comment| c -- d ", "end a", "eof"}},
        {"<a><![CDATA[<x>&amp;]]></a>", {"start a", "cdata|<x>&amp;", "end a", "eof"}},
        {"<a>1&lt;2&#65;&#x42;&foo;</a>",
         {"start a", "text|1", "ref lt=<", "text|2", "ref #65=A", "ref #x42=B", "ref foo=", "end a", "eof"}},
        {"<a>&#xZZ;&#;&#X41;</a>", {"start a", "ref #xZZ=", "ref #=", "ref #X41=", "end a", "eof"}},
        {"<a>&#x1F600;</a>", {"start a", "ref #x1F600=\xF0\x9F\x98\x80", "end a", "eof"}},
        {"text <a/> more", {"text|text ", "empty a", "text| more", "eof"}},
        {"<a/><b/>", {"empty a", "empty b", "eof"}},
        {"<a x='>'>y</a>", {"start a", "text|y", "end a", "eof"}},
        {"<a x='&#65; & &#;' y=\"&#1\"/>", {"empty a", "eof"}},
    };
    for (const auto& c : cases) EXPECT_EQ(events(c.input), c.expected) << c.input;
}

TEST(XmlReader, RefusesMalformedInputWithItsPosition) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"<a>AT&T</a>", "error@5 «&» que não inicia nenhuma referência (escreva &amp;)"},
        {"<a>& b;</a>", "error@3 «&» que não inicia nenhuma referência (escreva &amp;)"},
        {"<a>&;</a>", "error@3 «&» que não inicia nenhuma referência (escreva &amp;)"},
        {"<a>&#0;</a>", "error@3 a referência de carácter «&#0;» não designa um carácter XML"},
        {"<a>&#xD800;</a>", "error@3 a referência de carácter «&#xD800;» não designa um carácter XML"},
        {"<a>&#1114112;</a>", "error@3 a referência de carácter «&#1114112;» não designa um carácter XML"},
        {"<a>&#99999999999999999999;</a>",
         "error@3 a referência de carácter «&#99999999999999999999;» não designa um carácter XML"},
        {"<a>&#xFFFE;</a>", "error@3 a referência de carácter «&#xFFFE;» não designa um carácter XML"},
        {"<a b=\"x&#1;\"/>", "error@7 a referência de carácter «&#1;» não designa um carácter XML"},
        {"<a c='&amp;' b='&#xFFFF;'>", "error@16 a referência de carácter «&#xFFFF;» não designa um carácter XML"},
        {"<a></b>", "error@3 a marca de fim </b> não fecha <a>"},
        {"</a>", "error@0 marca de fim </a> sem elemento aberto"},
        {"<a></a x>", "error@3 marca de fim malformada «</a»"},
        {"<a", "error@0 o texto termina dentro de uma marca"},
        {"<a b=\"x>", "error@0 o texto termina dentro de uma marca"},
        {"<a></a", "error@3 o texto termina dentro de uma marca de fim"},
        {"<!-- x", "error@0 o texto termina dentro de um comentário"},
        {"<![CDATA[ x", "error@0 o texto termina dentro de uma secção CDATA"},
        {"<?pi x", "error@0 o texto termina dentro de uma instrução de processamento"},
        {"<!DOCTYPE a [", "error@0 o texto termina dentro de uma declaração de tipo de documento"},
        {"<!-", "error@0 o texto termina dentro de uma marca"},
        {"<", "error@0 o texto termina dentro de uma marca"},
        {"<a>&amp", "error@3 o texto termina dentro de uma referência"},
        {"<!ELEMENT a>", "error@0 marcação «<!» desconhecida"},
        {"< a>", "error@0 marca sem nome de elemento"},
        {"<a\n<b>", "error@3 «<» dentro da marca <a>"},
        {"<?" "?>", "error@0 instrução de processamento sem nome"},
        {"<a>\xC3(</a>", "error@3 sequência UTF-8 inválida"},
        {"<a b=\"\xFF\"/>", "error@6 sequência UTF-8 inválida"},
        {"<a>\xED\xA0\x80</a>", "error@3 sequência UTF-8 inválida"},
    };
    for (const auto& c : cases) {
        Lines got = events(c.input);
        // Only the last line is compared; the events before the fault are left open.
        EXPECT_EQ(got.back(), c.expected) << c.input;
    }
}

// The characters XML forbids, as they would be written raw.
struct Forbidden {
    // A std::string with an explicit length is needed for the zero byte, since a literal holding
    // it would end before it and give an empty string.
    std::string bytes;
    std::string code;
};
const std::vector<Forbidden> kForbidden = {
    {std::string(1, '\0'), "U+0000"}, {"\x01", "U+0001"}, {"\x08", "U+0008"},           {"\x0B", "U+000B"},
    {"\x0C", "U+000C"},               {"\x0E", "U+000E"}, {"\x1F", "U+001F"},           {"\xEF\xBF\xBE", "U+FFFE"},
    {"\xEF\xBF\xBF", "U+FFFF"},
};

// Builds the line that events gives for a forbidden character: at is a byte offset from zero,
// while line and column count from one.
std::string fault(std::size_t at, const std::string& code, std::size_t line, std::size_t column) {
    return fmt::format("error@{} carácter {} que o XML não admite, na linha {}, coluna {}", at, code, line, column);
}

// Replaces the first '@' with c, which may be several bytes long. The text must contain one:
// without it, replace gets a position beyond the end and throws.
std::string with_char(std::string_view text, std::string_view c) {
    std::string out(text);
    out.replace(out.find('@'), 1, c);
    return out;
}

// Each forbidden character in each place a document can hold one stops the reader where it
// stands, with the line and column xmllint gives it (its lines end at line feeds only, its
// columns count characters); the references to them are refused already.
TEST(XmlReader, RefusesForbiddenCharactersWrittenRawWhereverTheyStand) {
    struct Place {
        const char* where;
        std::string text;  // '@' marks the character
        std::size_t line, column;
    };
    const std::vector<Place> places = {
        {"text", "<a>\n  äb@c</a>", 2, 5},
        {"a quoted value", "<a>\n <b x=\"ä@\"/></a>", 2, 9},
        {"a value in single quotes", "<a>\n\t<b y='1' x='@'/></a>", 2, 14},
        {"an attribute's name", "<a b@=\"1\"/>", 1, 5},
        {"a comment over lines", "<a>\n<!-- ä\nçé@ --></a>", 3, 3},
        {"CDATA", "<a><![CDATA[x@]]></a>", 1, 14},
        {"an instruction's data", "<?pi ä@?><a/>", 1, 7},
        {"an instruction's target", "<a><?p@i x?></a>", 1, 7},
        {"the declaration", "<?xml version=\"1.0\"@?>\n<a/>", 1, 20},
        {"a tag name after CRLF", "<a>\r\n<Na@me/></a>", 2, 4},
        {"an end tag's name", "<a><b></b@></a>", 1, 10},
        {"right after '<'", "<a>\n<@b/></a>", 2, 2},
        {"a reference's name", "<a>&am@p;</a>", 1, 7},
        {"before the root", "@<a/>", 1, 1},
        {"after the root", "<a/>\n\t@", 2, 2},
        {"a document type", "<!DOCTYPE a [@]>\n<a/>", 1, 14},
        {"after a lone carriage return", "<a>x\ry@</a>", 1, 7},
        {"after a four-byte character", "<a>\xF0\x9D\x84\x9E@</a>", 1, 5},
        {"where an attribute file holds a group's Type",
         "<AttributeFile>\n\t<RegisteredAttributes>\n\t\t<Attributes Type=\"Eb@enen\">", 3, 23},
    };
    for (const Forbidden& c : kForbidden) {
        for (const Place& p : places) {
            const std::string input = with_char(p.text, c.bytes);
            SCOPED_TRACE(c.code + " in " + p.where);
            // The offset is looked up in the text that still has its '@'. It holds for input too,
            // because the replacement changes nothing before that place.
            EXPECT_EQ(events(input).back(), fault(p.text.find('@'), c.code, p.line, p.column));
        }
    }
}

// The first fault in the input is the one reported: an earlier forbidden character before a
// later one, a broken end tag before the character that follows it.
TEST(XmlReader, ReportsTheFirstFaultOfTheInput) {
    // The offset is the first character's; the second one, directly behind it, must not be the one
    // named.
    EXPECT_EQ(events("<a>\x02\x01</a>").back(), fault(3, "U+0002", 1, 4));
    EXPECT_EQ(events("<a>\xC3(\x01</a>").back(), "error@3 sequência UTF-8 inválida");
    EXPECT_EQ(events("<a>\x01\xC3(</a>").back(), fault(3, "U+0001", 1, 4));
    // The wrong end tag begins at 3 and the forbidden character stands at 7, so the tag is
    // reported although a scan for characters alone would stop at the other.
    EXPECT_EQ(events("<a></b>\x01").back(), "error@3 a marca de fim </b> não fecha <a>");
    EXPECT_EQ(events("<a>A & \x01</a>").back(), "error@5 «&» que não inicia nenhuma referência (escreva &amp;)");
}

// The check reads eight bytes at a time and the large files in shares: a character at any
// offset of a word, a three-byte one across two words, is found where it stands, after text
// full of the tabs and line ends that share its words.
TEST(XmlReader, FindsAForbiddenCharacterAtAnyOffsetOfTheScan) {
    const std::string head = "<a>\n\t\t<b>\r\n\t";
    for (const Forbidden& c : kForbidden) {
        // Seventeen lengths move the character through all eight offsets of a word twice and one
        // step further.
        for (std::size_t fill = 0; fill < 17; ++fill) {
            std::string before = head;
            before.append(fill, fill % 3 == 0 ? '\t' : 'x');
            const std::string input = fmt::format("{}{}\t\n</b></a>", before, c.bytes);
            SCOPED_TRACE(c.code + " after " + std::to_string(before.size()) + " bytes");
            EXPECT_EQ(first_invalid_xml_text(input), before.size());
            // The result must not depend on how the input is divided among workers, so the counts
            // vary where the cuts fall, also within a three-byte character.
            for (unsigned workers : {2u, 3u, 5u}) EXPECT_EQ(first_invalid_xml_text(input, workers, 1), before.size());
            EXPECT_EQ(events(input).back(), fault(before.size(), c.code, 3, 2 + fill));
        }
    }
}

// What real exports hold stays readable everywhere: tabs, line ends of every kind, DEL and
// the C1 controls, the byte-order mark and U+FFFD inside text, private use, astral characters.
TEST(XmlReader, KeepsEveryCharacterXmlAdmits) {
    // U+FFFA and U+FFFD share their first two bytes with the forbidden U+FFFE and U+FFFF, so a
    // check has to look at the third byte as well. The last entry is U+10FFFF, the highest code
    // point there is.
    const std::vector<std::string> admitted = {"\t",           "\n",           "\r",           "\r\n",
                                               "\x7F",         "\xC2\x80",     "\xC2\x85",     "\xC2\x9F",
                                               "\xEF\xBB\xBF", "\xEF\xBF\xBD", "\xEE\x80\x80", "\xEF\xBF\xBA",
                                               "\xF4\x8F\xBF\xBF"};
    const std::vector<std::string> places = {"<a>x@y</a>", "<a b=\"@\"/>", "<!--@--><a/>", "<a><![CDATA[@]]></a>",
                                             "<?p @?><a/>", "<a\xC3\xA7@/>"};
    for (const std::string& c : admitted) {
        for (const std::string& p : places) {
            const std::string input = with_char(p, c);
            EXPECT_EQ(events(input).back(), "eof") << input;
            // The length of the input stands for "nothing found".
            EXPECT_EQ(first_invalid_xml_text(input), input.size()) << input;
        }
    }
}

TEST(XmlReader, CountsLinesAndColumnsAsXmllint) {
    struct Case {
        std::string text;
        std::size_t at;
        std::size_t line, column;
    };
    const std::vector<Case> cases = {
        {"", 0, 1, 1},
        {"abc", 2, 1, 3},
        {"a\nb", 2, 2, 1},
        {"a\r\nb", 3, 2, 1},
        {"a\rb", 2, 1, 3},
        {"\t\tx", 2, 1, 3},
        {"\xC3\xA4\xC3\xA4x", 4, 1, 3},
        {"x\n\n\xE2\x82\xAC\xF0\x9F\x98\x80y", 9, 3, 3},
    };
    for (const Case& c : cases) {
        const LineColumn got = line_and_column(c.text, c.at);
        EXPECT_EQ(got.line, c.line) << c.text;
        EXPECT_EQ(got.column, c.column) << c.text;
    }
}

TEST(XmlReader, ErrorsAndTheEndRepeat) {
    Reader bad("<a></b>");
    // The first call gives the start tag; the mismatched end tag is met by the second.
    bad.next();
    EXPECT_EQ(bad.next().kind, EventKind::Error);
    EXPECT_EQ(bad.next().kind, EventKind::Error);
    Reader good("<a/>");
    good.next();
    EXPECT_EQ(good.next().kind, EventKind::End);
    EXPECT_EQ(good.next().kind, EventKind::End);
}

TEST(XmlReader, EventsCoverTheInputWithoutGaps) {
    const std::string input =
        "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ENTITY e \"<x>\">]>\n<r a=\"1\">\n\t<b>t&amp;u</b><c/>"
        "<!--c--><![CDATA[d]]><?p q?>\n</r>\n";
    Reader r(input);
    // Each event must begin where the one before ended, so joining the ranges gives back the input
    // byte for byte. Code that copies or replaces parts of a document by these offsets relies on
    // this.
    std::size_t expect_begin = 0;
    for (;;) {
        const Event& ev = r.next();
        ASSERT_NE(ev.kind, EventKind::Error) << ev.text;
        EXPECT_EQ(ev.begin, expect_begin);
        // The loop ends before the length check because the end event stands for no text; its
        // begin was compared just above.
        if (ev.kind == EventKind::End) break;
        EXPECT_GT(ev.end, ev.begin);
        EXPECT_EQ(r.position(), ev.end);
        expect_begin = ev.end;
    }
    EXPECT_EQ(expect_begin, input.size());
}

TEST(XmlReader, SkipsADocumentTypeWithoutExpandingIt) {
    // The input tries to end the declaration early in several ways: ">" inside the quoted system
    // name, "]>" inside an entity's value and again inside a comment. The entities it declares
    // stay unknown, so "&e;" and "&f;" come out as references without text.
    const std::string input =
        "<!DOCTYPE r SYSTEM \"x>y.dtd\" [\n<!ENTITY e \"]>\">\n<!-- ]> -->\n<!ENTITY f 'z'>\n]>"
        "<r>&e;&f;</r>";
    EXPECT_EQ(events(input), (Lines{"doctype| r SYSTEM \"x>y.dtd\" [\n<!ENTITY e \"]>\">\n<!-- ]> -->\n<!ENTITY f 'z'>\n]",
                                    "start r", "ref e=", "ref f=", "end r", "eof"}));
}

TEST(XmlReader, KeepsTheOpenElementsDuringTheirEvents) {
    Reader r("<a><b>x</b></a>");
    auto names = [&] {
        std::string s;
        for (auto n : r.open_elements()) s += std::string(n) + "/";
        return s;
    };
    r.next();
    EXPECT_EQ(names(), "a/");
    r.next();
    EXPECT_EQ(names(), "a/b/");
    r.next();
    EXPECT_EQ(names(), "a/b/");
    // The element being closed is still listed during its own end event and leaves the list with
    // the next call, so a caller sees the same path at the start tag and at the end tag.
    EXPECT_EQ(r.next().kind, EventKind::EndTag);
    EXPECT_EQ(names(), "a/b/");
    r.next();
    EXPECT_EQ(names(), "a/");
    r.next();
    EXPECT_EQ(names(), "");
}

TEST(XmlReader, GivesTheByteRangesOfTagsAndAttributeValues) {
    const std::string input = "<root>\n  <Layer Idx=\"3\" Name='A &amp; B'>x</Layer>\n</root>";
    Reader r(input);
    // The two skipped events are the root's start tag and the white space after it.
    r.next();
    r.next();
    const Event& tag = r.next();
    ASSERT_EQ(tag.kind, EventKind::StartTag);
    // Ranges are half open: end is the first byte after the tag, so end - begin is its length.
    EXPECT_EQ(input.substr(tag.begin, tag.end - tag.begin), "<Layer Idx=\"3\" Name='A &amp; B'>");
    AttributeCursor cursor(tag);
    auto idx = cursor.next();
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->name, "Idx");
    EXPECT_EQ(idx->raw_value, "3");
    // An attribute's offsets count from the start of the whole input and not of the tag, and the
    // value's range leaves out the quotes.
    EXPECT_EQ(input.substr(idx->value_begin, idx->value_end - idx->value_begin), "3");
    EXPECT_EQ(input.substr(idx->name_begin, 3), "Idx");
    auto name = cursor.next();
    ASSERT_TRUE(name);
    EXPECT_EQ(input.substr(name->value_begin, name->value_end - name->value_begin), "A &amp; B");
    // The raw value still has its "&amp;", which keeps it in step with the byte range; decoding is
    // a separate step for the caller.
    EXPECT_EQ(decode_attribute_value(name->raw_value), "A & B");
    // A false result after the last attribute is what ends a loop over the cursor.
    EXPECT_FALSE(cursor.next());
    const Event& text = r.next();
    EXPECT_EQ(input.substr(text.begin, text.end - text.begin), "x");
}

TEST(XmlReader, SkipsMalformedAttributesAndKeepsRepeatedOnes) {
    // Joins what the cursor gives as "name=value;" in order, so one string shows dropped, kept and
    // repeated attributes.
    auto attrs = [](std::string_view tag) {
        Reader r(tag);
        const Event& ev = r.next();
        std::string out;
        AttributeCursor c(ev);
        while (auto a = c.next()) out += std::string(a->name) + "=" + std::string(a->raw_value) + ";";
        return out;
    };
    EXPECT_EQ(attrs("<a x=\"1\" x=\"2\"/>"), "x=1;x=2;");
    // An attribute counts only with a name, an equals sign and a quoted value. A lone name or an
    // unquoted value is passed over, and the cursor picks up again at the next well-formed one;
    // missing white space between two attributes does no harm.
    EXPECT_EQ(attrs("<a lone y=\"2\"/>"), "y=2;");
    EXPECT_EQ(attrs("<a u=bare y=\"2\">"), "y=2;");
    EXPECT_EQ(attrs("<a \"stray\" = y = '3'>"), "y=3;");
    EXPECT_EQ(attrs("<a x=\"1\"y=\"2\">"), "x=1;y=2;");
    EXPECT_EQ(attrs("<a x = \"1\" >"), "x=1;");
    EXPECT_EQ(attrs("<a>"), "");
}

TEST(XmlReader, DecodesAttributeValues) {
    struct Case {
        std::string raw;
        std::optional<std::string> expected;
    };
    // Each literal tab, line feed or carriage return becomes one space, so "\r\n" gives two, while
    // a line feed written as "&#10;" stays a line feed. One bad reference or bare "&" makes the
    // whole value nullopt, with no partial result. "St\xC3\xA4" is cut before "dte" because the
    // "d" would otherwise be read as part of the hexadecimal escape.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a\tb\nc\rd", "a b c d"},
        {"a\r\nb", "a  b"},
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"&#65;&#x42;&#10;", "AB\n"},
        {"St&#228;dte", "St\xC3\xA4" "dte"},
        {"&foo;", std::nullopt},
        {"&#xZZ;", std::nullopt},
        {"a & b", std::nullopt},
        {"&#0;", std::nullopt},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_attribute_value(c.raw), c.expected) << c.raw;
}

TEST(XmlReader, UnifiesLineEndsOfText) {
    std::string out;
    // A carriage return and the line feed after it become one line feed, a lone carriage return
    // becomes one too. The run "\n\r\r\n" thus gives three, and the carriage return at the very
    // end is not held back.
    append_text(out, "a\r\nb\rc\n\r\r\nd\r");
    EXPECT_EQ(out, "a\nb\nc\n\n\nd\n");
}

TEST(XmlReader, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  \t\n x y \r\n"), "x y");
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");            // no-break space, ideographic space
    EXPECT_EQ(trim("\xE2\x80\x8A" "a\xE2\x80\xA8"), "a");      // hair space, line separator
    EXPECT_EQ(trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");   // zero-width space is not white space
    // The letter's second byte must not be taken for white space of its own; trimming has to go by
    // whole characters.
    EXPECT_EQ(trim("\xC3\xA4"), "\xC3\xA4");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(XmlReader, FindsTheFirstInvalidUtf8Byte) {
    struct Case {
        std::string text;
        std::size_t expected;
    };
    // The result is the offset where the faulty sequence begins, not of the byte that breaks it:
    // the cut one after ten digits gives 10. For valid text it is the length, so "St\xC3\xA4"
    // "dte" gives 7 bytes for its six letters.
    const std::vector<Case> cases = {
        {"", 0},
        {"plain ascii text that is long enough for words", 46},
        {"St\xC3\xA4" "dte", 7},
        {"\xF0\x9F\x98\x80", 4},
        {"ab\x80", 2},
        {"ab\xC0\xAF", 2},          // overlong
        {"\xE0\x80\xAF", 0},        // overlong
        {"x\xED\xA0\x80", 1},       // surrogate
        {"\xF4\x90\x80\x80", 0},    // above U+10FFFF
        {"0123456789\xE2\x82", 10}, // cut short
        {"\xFF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace delva::xml
