/*
 * Checks both directions of the page bridge as plain text, without a web view. parse_bridge_call
 * turns a posted message into a call and reports trouble at two levels: the result itself fails
 * when there is no usable id to answer, while a call that can be answered but not run comes back
 * ok with a non-empty refusal. js_literal, reply_script and event_script then build the JavaScript
 * that carries answers and events to the page.
 */
#include "host/gtk/bridge.hpp"

#include <gtest/gtest.h>

namespace delva::host::gtk {
namespace {

TEST(BridgeCall, TakesTheCommandAndItsArgumentObject) {
    auto call = parse_bridge_call(R"({"id":7,"name":"load_attributes","args":{"path":"/a.xml","side":"new"}})");
    ASSERT_TRUE(call.ok()) << call.error();
    // The id is kept as JSON text, so it can be pasted into the reply script unchanged, whether it
    // was a number or a quoted string.
    EXPECT_EQ(call->id_json, "7");
    EXPECT_EQ(call->command, "load_attributes");
    EXPECT_EQ(json::write_compact(call->args), R"({"path":"/a.xml","side":"new"})");
    EXPECT_FALSE(call->bytes_payload);
    EXPECT_EQ(call->refusal, "");
}

TEST(BridgeCall, ACallWithoutArgumentsGetsAnEmptyObject) {
    auto call = parse_bridge_call(R"({"id":1,"name":"take_open_files"})");
    ASSERT_TRUE(call.ok());
    EXPECT_TRUE(call->args.is_object());
    EXPECT_EQ(json::write_compact(call->args), "{}");
    EXPECT_EQ(call->refusal, "");
}

TEST(BridgeCall, RawBytesAreMarkedAsABytesPayload) {
    auto call = parse_bridge_call(R"({"id":2,"name":"save_project","bytes":true})");
    ASSERT_TRUE(call.ok());
    EXPECT_TRUE(call->bytes_payload);
    EXPECT_EQ(json::write_compact(call->args), "{}");
    EXPECT_EQ(call->refusal, "");
}

TEST(BridgeCall, ArgumentsThatAreNotAnObjectAreRefusedWithATextNamingTheCommand) {
    // Each value is pasted into the message as raw JSON, so the first gives "args":[1,2]. An
    // explicit null is refused here, although leaving args out altogether yields an empty object.
    for (const char* args : {"[1,2]", "null", "\"text\"", "3", "true"}) {
        auto call = parse_bridge_call(std::string(R"({"id":3,"name":"checkpoint","args":)") + args + "}");
        ASSERT_TRUE(call.ok()) << args;
        EXPECT_EQ(call->refusal, non_object_args_text("checkpoint")) << args;
        EXPECT_NE(call->refusal.find("checkpoint"), std::string::npos);
        EXPECT_EQ(call->id_json, "3");
    }
}

TEST(BridgeCall, ACallWithoutACommandNameIsRefusedButStillAnswered) {
    for (const char* message : {R"({"id":4})", R"({"id":4,"name":12,"args":{}})"}) {
        auto call = parse_bridge_call(message);
        ASSERT_TRUE(call.ok()) << message;
        EXPECT_FALSE(call->refusal.empty()) << message;
        EXPECT_EQ(call->id_json, "4");
    }
}

TEST(BridgeCall, AMessageWithNoIdToAnswerIsDropped) {
    // An id that is present can still be unusable: 1.5, {} and null are dropped just like a
    // missing one, because no reply could be matched to a waiting call.
    for (const char* message : {"", "not json", "[1]", "\"text\"", R"({"name":"x"})", R"({"id":1.5,"name":"x"})",
                                R"({"id":{},"name":"x"})", R"({"id":null,"name":"x"})"}) {
        EXPECT_FALSE(parse_bridge_call(message).ok()) << message;
    }
}

TEST(BridgeCall, AStringIdIsWrittenBackAsASafeLiteral) {
    auto call = parse_bridge_call(R"({"id":"a\"b</script>","name":"x"})");
    ASSERT_TRUE(call.ok());
    // Parsing the literal back checks its value and leaves the exact escaping of the quote and the
    // tag open.
    auto back = json::parse(call->id_json);
    ASSERT_TRUE(back.ok()) << call->id_json;
    EXPECT_EQ(back->as_string(), "a\"b</script>");
}

TEST(BridgeScripts, LineAndParagraphSeparatorsAreEscapedAndNothingElseChanges) {
    struct Case {
        std::string in;
        std::string out;
    };
    // U+2028 and U+2029 may stand raw in a JSON string, but older JavaScript engines end the line
    // there and reject the literal. The euro sign shares the lead byte E2, so the whole three-byte
    // sequence has to be compared. The C++ literal is split before "b" because a hex escape would
    // otherwise take it as another digit.
    const Case cases[] = {
        {"\"a\xE2\x80\xA8" "b\"", "\"a\\u2028b\""},
        {"\"\xE2\x80\xA9\"", "\"\\u2029\""},
        {"\"\xE2\x82\xAC and \xC3\xA9\"", "\"\xE2\x82\xAC and \xC3\xA9\""},  // € and é stay
        {"\"cut \xE2\x80", "\"cut \xE2\x80"},                                  // a truncated sequence stays
        {"{\"k\":[1,2.5,null]}", "{\"k\":[1,2.5,null]}"},
    };
    for (const auto& c : cases) EXPECT_EQ(js_literal(c.in), c.out) << c.in;
}

TEST(BridgeScripts, AnAnswerCallsThePageWithItsIdOutcomeAndValue) {
    EXPECT_EQ(reply_script("7", true, R"(["a.delva"])"), R"(window.__DELVA_HOST__._reply(7, true, ["a.delva"]);)");
    EXPECT_EQ(reply_script("\"x\"", false, R"("Nada para desfazer")"),
              R"(window.__DELVA_HOST__._reply("x", false, "Nada para desfazer");)");
    // An empty value is written as null, so the page still receives a third argument.
    EXPECT_EQ(reply_script("8", true, ""), "window.__DELVA_HOST__._reply(8, true, null);");
    EXPECT_EQ(reply_script("9", true, "\"\xE2\x80\xA8\""), R"(window.__DELVA_HOST__._reply(9, true, "\u2028");)");
}

TEST(BridgeScripts, AnEventNameIsQuotedSoItCannotBreakOutOfTheScript) {
    EXPECT_EQ(event_script("dirty-changed", "true"), R"(window.__DELVA_HOST__._event("dirty-changed", true))");
    // The quotes inside the name come out as \", which keeps alert(1) within the string argument.
    EXPECT_EQ(event_script("a\");alert(1);(\"", "null"),
              R"(window.__DELVA_HOST__._event("a\");alert(1);(\"", null))");
    EXPECT_EQ(event_script("window-close-requested", ""), R"(window.__DELVA_HOST__._event("window-close-requested", null))");
}

TEST(BridgeScripts, ThePageScriptDefinesTheHostOnceAndPostsToTheDelvaHandler) {
    std::string_view script = kBridgeScript;
    // The early return makes a second run of the script in the same page leave the existing host
    // object alone.
    EXPECT_NE(script.find("if (window.__DELVA_HOST__) return;"), std::string_view::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers.delva.postMessage"), std::string_view::npos);
    EXPECT_NE(script.find("kind: \"gtk\""), std::string_view::npos);
    EXPECT_NE(script.find("\"_reply\""), std::string_view::npos);
    EXPECT_NE(script.find("\"_event\""), std::string_view::npos);
}

}  // namespace
}  // namespace delva::host::gtk
