#pragma once

// The application as start-up assembles it, on the in-process backend with a temporary HOME,
// plus two test commands that edit the state the way every editing command does (store the
// changed part, then mark the state dirty).

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fmt/core.h>

#include <set>
#include <sstream>
#include <string_view>

#include "app/test_app.hpp"
#include "commands/dispatcher.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"
#include "state/history.hpp"
#include "state/state_fixtures.hpp"

namespace delva::test {

class StateCommandsTest : public ::testing::Test {
protected:
    StateCommandsTest() : app_(options()) {}

    static delva::test::TestApp::Options options() {
        delva::test::TestApp::Options o;
        o.start = false;
        return o;
    }

    void SetUp() override {
        lock_order::set_strict(true);
        violations_ = lock_order::violations();
        table_ = commands::command_table();
        table_.add("test_edit", [](commands::CommandCall& call) -> commands::CommandResult {
            DELVA_TRY(auto meaning, call.arg<std::string>("meaning"));
            AppState& s = call.app_state();
            auto m = s.begin_mutation();
            auto list = *s.properties.get();
            list.push_back(Property{"id-" + meaning, meaning, "String", PropertyValue::text("v"), std::nullopt, false});
            s.properties.set(m, std::move(list));
            mark_dirty(s, m);
            return commands::reply_null();
        });
        table_.add("test_fill", [](commands::CommandCall& call) -> commands::CommandResult {
            AppState& s = call.app_state();
            auto m = s.begin_mutation();
            fill_project_parts(s, m);
            return commands::reply_null();
        });
        app_.host().set_command_handler(
            [this](host::Invocation& inv) { return commands::dispatch_command(app_.host(), inv, table_); });
        ASSERT_TRUE(app_.start().ok());
    }

    void TearDown() override {
        EXPECT_EQ(lock_order::violations(), violations_);
        lock_order::set_strict(false);
    }

    // The answer's JSON on success; the test fails on a refusal.
    std::string ok(std::string_view command, std::string_view args = "{}") {
        auto a = app_.call(command, args);
        EXPECT_TRUE(a.ok) << command << " " << args << " -> " << a.json;
        return a.json;
    }
    // The refusal's JSON (a JSON string); the test fails on success.
    std::string refused(std::string_view command, std::string_view args = "{}") {
        auto a = app_.call(command, args);
        EXPECT_FALSE(a.ok) << command << " " << args << " -> " << a.json;
        return a.json;
    }

    // Events are recorded on the loop; wait for what was emitted so far.
    std::vector<std::string> dirty_events() {
        app_.host().wait_idle();
        std::vector<std::string> out;
        for (const auto& e : app_.host().events_named("dirty-changed")) out.push_back(e.payload);
        return out;
    }

    AppState& state() { return *app_.state<AppState>(); }
    const std::filesystem::path& home() const { return app_.home(); }
    std::filesystem::path in_home(const std::string& name) const { return app_.home() / name; }

    static std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }
    static std::string path_arg(const std::filesystem::path& p) { return R"({"path":)" + quoted(p) + "}"; }

    delva::test::TestApp app_;
    commands::CommandTable table_;
    std::uint64_t violations_ = 0;
};

// The log records written during its lifetime that the filter admits, one "target|level|text"
// a line; errors only again afterwards.
class CapturedLog {
public:
    explicit CapturedLog(std::string_view filter = "warn")
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        sink_->set_pattern("%n|%l|%v");
        log::init(log::Filter::parse(filter), sink_);
    }
    ~CapturedLog() { log::init(log::Filter::errors_only(), nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text() {
        sink_->flush();
        return out_.str();
    }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace delva::test
