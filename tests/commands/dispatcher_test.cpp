/*
 * Checks how a command call becomes an answer: finding the command by name, reading its arguments,
 * and turning results, failures and exceptions into JSON. FrameTest serves a small table of sample
 * commands through a test host, so the exact texts are checked without the application's own
 * commands. The Dispatcher tests then use the real registration to show that a blocked worker does
 * not hold up other calls and that take_open_files needs its managed state. In each test the
 * handler is set, and any state managed, before the host starts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>

#include "state/pending_open_files.hpp"
#include "commands/dispatcher.hpp"
#include "host/testing/test_host.hpp"

namespace delva::commands {
namespace {

using host::CallReply;
using host::testing::TestHost;

// Commands shaped like the application's, to check the frame's texts.
CommandTable frame_table() {
    CommandTable t;
    t.add("load_attributes", [](CommandCall& call) -> CommandResult {
        // DELVA_TRY returns from the command at the first failure, so arguments are checked in the
        // order they are read. With both missing, the answer names path and not isOriginal.
        DELVA_TRY(auto path, call.arg<std::string>("path"));
        DELVA_TRY(bool original, call.arg<bool>("isOriginal"));
        return reply(std::vector<std::string>{path, original ? "original" : "new"});
    });
    t.add("select_pen_table", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(bool original, call.arg<bool>("isOriginal"));
        DELVA_TRY(std::uint32_t index, call.arg<std::uint32_t>("index"));
        // The flag is returned as 1 or 0 beside the index, so a test sees both values after
        // conversion: true with 7 would give [1,7].
        return reply(std::vector<std::uint32_t>{original ? 1u : 0u, index});
    });
    t.add("save_project", [](CommandCall& call) -> CommandResult {
        // A missing key and an explicit null both count as no path, but a value of the wrong type
        // is still a failure.
        DELVA_TRY(auto path, call.opt_arg<std::string>("path"));
        return reply(path.value_or("<none>"));
    });
    t.add("clear_properties", [](CommandCall&) -> CommandResult { return reply_null(); });
    t.add("undo_edit", [](CommandCall&) -> CommandResult { return fail("Nada para desfazer"); });
    // Leaves by an exception instead of a returned failure, to check that the dispatcher catches
    // it.
    t.add("boom", [](CommandCall&) -> CommandResult { throw std::runtime_error("kaput"); });
    t.add("needs_state", [](CommandCall& call) -> CommandResult {
        // FrameTest manages no state, so the command ends here with a failure and the null reply
        // is not reached.
        call.app_state();
        return reply_null();
    });
    return t;
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Captures the fixture and passes the table by reference, so both must outlive the host's
        // use of the handler.
        host.set_command_handler([this](host::Invocation& inv) { return dispatch_command(host, inv, table); });
        ASSERT_TRUE(host.start());
    }
    // Declared before the host and so destroyed after it: the handler can still reach the table
    // while the host shuts down.
    CommandTable table = frame_table();
    TestHost host;
};

// Takes the reason from the JSON reader itself, so the tests fix the frame's wording around it and
// not the reader's. The value must be one the type rejects, as the error is read without a check.
std::string reader_message(const json::Value& v, bool as_u32) {
    if (as_u32) return json::from_value<std::uint32_t>(v).error().to_string();
    return json::from_value<std::string>(v).error().to_string();
}

TEST_F(FrameTest, ArgumentFailuresUseTheFramesTexts) {
    struct Case {
        const char* command;
        const char* args;
        std::string text;
    };
    auto invalid = [](const char* key, const char* command, const std::string& reason) {
        return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
    };
    // The index cases cover a negative number, a text, null and 4294967296, which is one more than
    // 32 unsigned bits can hold.
    const std::vector<Case> cases = {
        {"load_attributes", R"({"path":"a.xml"})", "command load_attributes missing required key isOriginal"},
        {"load_attributes", R"({})", "command load_attributes missing required key path"},
        {"load_attributes", R"({"isOriginal":true})", "command load_attributes missing required key path"},
        {"select_pen_table", R"({"isOriginal":true,"index":-1})",
         invalid("index", "select_pen_table", reader_message(json::Value::integer(-1), true))},
        {"select_pen_table", R"({"isOriginal":true,"index":"2"})",
         invalid("index", "select_pen_table", reader_message(json::Value::string("2"), true))},
        {"select_pen_table", R"({"isOriginal":true,"index":4294967296})",
         invalid("index", "select_pen_table", reader_message(json::Value::integer(4294967296), true))},
        {"select_pen_table", R"({"isOriginal":true,"index":null})",
         invalid("index", "select_pen_table", reader_message(json::Value::null(), true))},
        {"load_attributes", R"({"path":null,"isOriginal":true})",
         invalid("path", "load_attributes", reader_message(json::Value::null(), false))},
        {"save_project", R"({"path":5})", invalid("path", "save_project", reader_message(json::Value::integer(5), false))},
    };
    for (const auto& c : cases) {
        CallReply a = host.call(c.command, c.args);
        EXPECT_FALSE(a.ok) << c.command << " " << c.args;
        // A failure's text travels as a JSON string, so the expected text is encoded the same way
        // before comparing.
        EXPECT_EQ(a.json, json::write_compact(json::json_string_value(c.text))) << c.command << " " << c.args;
    }
}

TEST_F(FrameTest, ABytesPayloadFailsTheFirstArgumentRead) {
    CallReply a = host.call_bytes("load_attributes");
    EXPECT_EQ(a.json, R"("command load_attributes expected a value for key path but the IPC call used a bytes payload")");
    a = host.call_bytes("save_project");
    EXPECT_EQ(a.json, R"("command save_project expected a value for key path but the IPC call used a bytes payload")");
    // A command that reads nothing does not care.
    EXPECT_EQ(host.call_bytes("clear_properties").json, "null");
}

TEST_F(FrameTest, AnswersAreCompactJsonAndFailuresJsonStrings) {
    // Spaces and an unknown key do no harm. In the answer the backslashes are escaped again, while
    // ä stays as it is.
    CallReply a = host.call("load_attributes", R"({ "path" : "C:\\x\\ä.xml", "isOriginal" : false, "extra": [1, {"y": 2}] })");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, R"(["C:\\x\\ä.xml","new"])");
    // The largest 32-bit unsigned value still passes, one below the value refused in the argument
    // test.
    EXPECT_EQ(host.call("select_pen_table", R"({"isOriginal":true,"index":4294967295})").json, "[1,4294967295]");
    EXPECT_EQ(host.call("clear_properties").json, "null");
    EXPECT_EQ(host.call("save_project").json, R"("<none>")");
    EXPECT_EQ(host.call("save_project", R"({"path":null})").json, R"("<none>")");
    EXPECT_EQ(host.call("save_project", R"({"path":"p.delva"})").json, R"("p.delva")");

    a = host.call("undo_edit");
    EXPECT_FALSE(a.ok);
    // A failure returned by a command is not a refusal by the host, so callers can tell it from an
    // unknown command, which gives NotFound.
    EXPECT_EQ(a.refusal, host::Refusal::None);
    EXPECT_EQ(a.json, R"("Nada para desfazer")");
}

TEST_F(FrameTest, AnExceptionInABodyBecomesAFailureText) {
    CallReply a = host.call("boom");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, R"("Erro interno no comando boom: kaput")");
    EXPECT_TRUE(host.call("clear_properties").ok);  // still serving
    a = host.call("needs_state");
    EXPECT_EQ(a.json,
              R"("state not managed for field `state` on command `needs_state`. You must call `.manage()` before using this command")");
}

TEST_F(FrameTest, NamesAreMatchedExactly) {
    // Other capitals, a missing last letter and a trailing space all miss: names are neither
    // folded nor trimmed. The answer repeats the name as it was sent.
    for (const char* name : {"Load_Attributes", "load_attribute", "load_attributes ", ""}) {
        CallReply a = host.call(name, R"({"path":"a","isOriginal":true})");
        EXPECT_EQ(a.refusal, host::Refusal::NotFound) << name;
        EXPECT_EQ(a.json, json::write_compact(json::json_string_value("Command " + std::string(name) + " not found")));
    }
}

TEST(Dispatcher, CommandsRunOnWorkersAndTakeOpenFilesOnTheLoop) {
    host::HostConfig config = TestHost::default_config();
    // With one worker, the slow command below occupies all that the configuration provides.
    config.workers = 1;
    TestHost host(config);
    auto pending = std::make_shared<PendingOpenFiles>();
    ASSERT_TRUE(host.manage(pending));
    pending->append({"a.delva", "b.xml"});

    // Keeps the slow command inside its body until the other calls have been answered.
    std::latch release(1);
    CommandTable table;
    register_open_files_commands(table);
    // Written on the command's thread and read only after slow.get(), which orders the two
    // accesses.
    std::thread::id slow_thread;
    table.add("slow", [&](CommandCall&) -> CommandResult {
        slow_thread = std::this_thread::get_id();
        release.wait();
        return reply_null();
    });
    table.add("quick", [](CommandCall&) -> CommandResult { return reply(true); });
    host.set_command_handler([&](host::Invocation& inv) { return dispatch_command(host, inv, table); });
    ASSERT_TRUE(host.start());

    std::thread::id loop_thread;
    ASSERT_TRUE(host.run_on_main([&] {
        loop_thread = std::this_thread::get_id();
        return Status();
    }));
    // The call waits for its reply, so it needs a thread of its own while the test goes on. The
    // ten-second limits below turn a blocked host into a failed check instead of an endless wait.
    auto slow = std::async(std::launch::async, [&] { return host.call("slow"); });
    // Neither waits for the slow one, with a single resident worker.
    EXPECT_EQ(host.call("take_open_files", "{}", "main", std::chrono::seconds(10)).json, R"(["a.delva","b.xml"])");
    EXPECT_EQ(host.call("quick", "{}", "main", std::chrono::seconds(10)).json, "true");
    // The first call took the whole list, so the same files are not handed out twice.
    EXPECT_EQ(host.call("take_open_files").json, "[]");
    // Must come before slow.get(): otherwise the command would wait for the latch and the test for
    // the command, for ever.
    release.count_down();
    EXPECT_EQ(slow.get().json, "null");
    EXPECT_NE(slow_thread, loop_thread);
}

TEST(Dispatcher, TheApplicationTableHasTakeOpenFilesAsItsSynchronousCommand) {
    const CommandTable::Entry* entry = command_table().find("take_open_files");
    ASSERT_NE(entry, nullptr);
    // The entry must be marked synchronous, the property that sets it apart from commands run on
    // workers.
    EXPECT_TRUE(entry->sync);
    EXPECT_EQ(command_table().find("Take_Open_Files"), nullptr);
}

TEST(Dispatcher, TakeOpenFilesWithoutItsStateFailsWithTheHostsText) {
    TestHost host;
    // Uses the application's own handler but leaves out the pending files, so the failure comes
    // from looking up the state. The text names the field and the command.
    host.set_command_handler(command_handler(host));
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.call("take_open_files").json,
              R"("state not managed for field `pending` on command `take_open_files`. You must call `.manage()` before using this command")");
}

}  // namespace
}  // namespace delva::commands
