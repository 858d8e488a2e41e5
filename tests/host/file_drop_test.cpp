/*
 * Follows a file drop from the text a file manager sends to the JSON the page receives.
 * paths_from_uri_list splits the selection and keeps the entries that are local files,
 * path_from_file_uri decodes a single URI, and file_drop_payload writes the event.
 * file_drop_from_request builds the same FileDrop from a JSON request, so a test can start a drop
 * without a real drag.
 */
#include "host/core/file_drop.hpp"

#include <gtest/gtest.h>

namespace delva::host {
namespace {

TEST(FileDrop, FileUrisDecodeToTheirLocalPaths) {
    struct Case {
        std::string_view uri;
        std::optional<std::string> path;
    };
    // The host must be absent or exactly "localhost"; "localhostx" shows that a matching prefix is
    // not enough. A "%" without two hex digits after it is kept literally, so "a%2" stays "a%2".
    // An escaped NUL is refused, as a path cannot contain one.
    const Case cases[] = {
        {"file:///home/ana/Atributos.xml", "/home/ana/Atributos.xml"},
        {"file:///home/ana/Meus%20ficheiros/a%20b.xml", "/home/ana/Meus ficheiros/a b.xml"},
        // Non-ASCII names arrive as their UTF-8 bytes escaped.
        {"file:///tmp/Biblioteca%20%C3%A7%C3%A3o%20%E2%82%AC.xml", "/tmp/Biblioteca ção €.xml"},
        {"file:///tmp/%e6%97%a5%e6%9c%ac.json", "/tmp/日本.json"},
        // Some file managers send non-ASCII unescaped.
        {"file:///tmp/Fa\xC3\xA7" "ade.xml", "/tmp/Fa\xC3\xA7" "ade.xml"},
        {"file://localhost/tmp/a.xml", "/tmp/a.xml"},
        {"FILE:///tmp/a.xml", "/tmp/a.xml"},
        {"file:/tmp/a.xml", "/tmp/a.xml"},
        // Escaped reserved characters are part of the name; a bare "%" stays as written.
        {"file:///tmp/100%25%20%23%3F.xml", "/tmp/100% #?.xml"},
        {"file:///tmp/50%.xml", "/tmp/50%.xml"},
        {"file:///tmp/a%2", "/tmp/a%2"},
        {"file:///tmp/a.xml#frag", "/tmp/a.xml"},
        // Not a local file.
        {"https://example.com/a.xml", std::nullopt},
        {"file://server/share/a.xml", std::nullopt},
        {"file://localhostx/a.xml", std::nullopt},
        {"file:relative.xml", std::nullopt},
        {"file://", std::nullopt},
        {"file:///tmp/a%00.xml", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_from_file_uri(c.uri), c.path) << c.uri;
    }
}

TEST(FileDrop, APathEncodedAsAFileUriDecodesToItself) {
    // Slashes stay as separators and other special bytes are escaped one by one: "ç" is C3 A7 in
    // UTF-8 and becomes "%C3%A7". The percent sign itself must become "%25", or decoding could
    // read it as the start of an escape.
    EXPECT_EQ(file_uri_from_path("/tmp/Atribuições €/a b#1%.xml"),
              "file:///tmp/Atribui%C3%A7%C3%B5es%20%E2%82%AC/a%20b%231%25.xml");
    for (std::string_view path : {"/tmp/a.xml", "/tmp/Atribuições €/a b#1%.xml", "/tmp/?&=+;:@", "/日本/x.json"}) {
        EXPECT_EQ(path_from_file_uri(file_uri_from_path(path)), std::string(path)) << path;
    }
}

TEST(FileDrop, AUriListGivesItsLocalFilesInOrder) {
    // Comment lines, blank lines and web addresses are skipped without ending the list. Lines may
    // end in CRLF or a bare LF, and the last one needs no ending.
    std::string list =
        "# dragged from the file manager\r\n"
        "file:///tmp/b%20%C3%A9.xml\r\n"
        "https://example.com/x.xml\r\n"
        "\r\n"
        "file:///tmp/a.json\n"
        "file:///tmp/c.txt";
    // The list after this one is built with an explicit length of 20: 17 characters of URI, CR, LF
    // and the NUL, which a plain C string would lose.
    EXPECT_EQ(paths_from_uri_list(list), (std::vector<std::string>{"/tmp/b é.xml", "/tmp/a.json", "/tmp/c.txt"}));
    // Some sources end the selection with a NUL.
    EXPECT_EQ(paths_from_uri_list(std::string("file:///tmp/a.xml\r\n\0", 20)),
              (std::vector<std::string>{"/tmp/a.xml"}));
    EXPECT_TRUE(paths_from_uri_list("").empty());
}

TEST(FileDrop, ThePayloadCarriesPathsOnlyWithADrop) {
    FileDrop drop{DropPhase::Drop, {"/tmp/a é.xml", "/tmp/b.xml"}, 120, 45.5};
    EXPECT_EQ(file_drop_payload(drop),
              R"({"phase":"drop","paths":["/tmp/a é.xml","/tmp/b.xml"],"position":{"x":120,"y":45.5}})");
    // The path given here must not show up in the output, since only the drop phase lists paths.
    FileDrop over{DropPhase::Over, {"/ignored"}, 3, 4};
    EXPECT_EQ(file_drop_payload(over), R"({"phase":"over","position":{"x":3,"y":4}})");
    // The byte FF is never valid in UTF-8. It is replaced by U+FFFD, written EF BF BD, so that the
    // payload remains valid JSON.
    FileDrop broken{DropPhase::Drop, {"/tmp/\xFF.xml"}, 0, 0};
    EXPECT_EQ(file_drop_payload(broken), "{\"phase\":\"drop\",\"paths\":[\"/tmp/\xEF\xBF\xBD.xml\"],\"position\":{\"x\":0,\"y\":0}}");
}

TEST(FileDrop, TheTestHookRequestIsCheckedWhole) {
    // The parse result is dereferenced unchecked, so each text passed in must be valid JSON; the
    // refusals below come from file_drop_from_request.
    auto read = [](std::string_view text) { return file_drop_from_request(*json::parse(text)); };
    auto drop = read(R"({"x": 10, "y": 20.5, "paths": ["/a.xml", "/b.xml"]})");
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->phase, DropPhase::Drop);
    EXPECT_EQ(drop->paths, (std::vector<std::string>{"/a.xml", "/b.xml"}));
    EXPECT_EQ(drop->x, 10);
    EXPECT_EQ(drop->y, 20.5);
    // An empty list is a valid drop of nothing, while leaving paths out is refused for a drop and
    // accepted for "over". A request without a phase is a drop.
    auto nothing = read(R"({"x": 1, "y": 2, "paths": []})");
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->paths.empty());
    auto over = read(R"({"x": 1, "y": 2, "phase": "over"})");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->phase, DropPhase::Over);

    // Each request breaks one rule, and one bad field refuses the whole request instead of being
    // skipped or replaced by a default.
    const std::string_view refused[] = {
        R"([1, 2])",
        R"({"y": 2, "paths": ["/a"]})",
        R"({"x": "1", "y": 2, "paths": ["/a"]})",
        R"({"x": 1, "y": 2, "paths": "/a"})",
        R"({"x": 1, "y": 2, "paths": [1]})",
        R"({"x": 1, "y": 2})",
        R"({"x": 1, "y": 2, "phase": "enter"})",
    };
    for (std::string_view text : refused) EXPECT_FALSE(read(text)) << text;
}

}  // namespace
}  // namespace delva::host
