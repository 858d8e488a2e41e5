#pragma once

// The application exactly as start-up assembles it (states, setup step, menu handler,
// dispatcher), on the in-process backend, with HOME set to a fresh temporary folder for the
// test's lifetime. For command-level tests:
//
//   delva::test::TestApp app;                       // started, no launch files
//   auto a = app.call("checkpoint", R"({"label":"history.clearAll"})");
//   ASSERT_TRUE(a.ok) << a.json;
//   EXPECT_EQ(a.json, R"({"undo":"history.clearAll","redo":null})");
//
//   delva::test::TestApp app({.args = {"delva", "a.delva"}});
//   app.host().events_named("open-files");             // recorded events
//   app.host().queue_paths({"/tmp/x.xml"});            // the next dialog's answer
//   app.state<delva::AppState>();                      // managed states
//
//   delva::test::TestApp::Options o;                  // started again by the same user
//   o.home = app.home();
//   delva::test::TestApp again(o);

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_config.hpp"
#include "app/launch_files.hpp"
#include "app/startup.hpp"
#include "host/testing/test_host.hpp"

namespace delva::test {

// HOME set to a fresh temporary folder for the object's lifetime, then put back and the
// folder removed; or set to an existing folder, which is kept.
class TemporaryHome {
public:
    explicit TemporaryHome(std::optional<std::filesystem::path> existing = std::nullopt)
        : path_(existing ? std::move(*existing) : make()), own_(!existing) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", path_.c_str(), 1);
    }
    ~TemporaryHome() {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        if (!own_) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path make() {
        std::string pattern = (std::filesystem::temp_directory_path() / "delva-home-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    std::filesystem::path path_;
    bool own_ = true;
    std::optional<std::string> old_;
};

class TestApp {
public:
    struct Options {
        std::vector<std::string> args = {"delva"};  // the command line; launch files from it
        app::AppOptions app{};  // what assemble_app builds
        host::testing::LoopMode mode = host::testing::LoopMode::OwnThread;
        bool start = true;  // run the setup step in the constructor
        // An existing HOME, kept afterwards: the program started again by the same user.
        // None: a fresh temporary one, removed afterwards.
        std::optional<std::filesystem::path> home{};
    };

    TestApp() : TestApp(Options{}) {}
    explicit TestApp(Options options) : home_(std::move(options.home)) {
        host_ = std::make_unique<host::testing::TestHost>(app::host_config(options.args));
        app::assemble_app(*host_, app::launch_files(options.args), std::move(options.app));
        mode_ = options.mode;
        if (options.start) start_status_ = host_->start(mode_);
    }

    ~TestApp() { host_.reset(); }

    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    host::testing::TestHost& host() { return *host_; }
    const std::filesystem::path& home() const { return home_.path(); }
    // The setup step's result (success when the constructor did not start the host).
    const Status& start_status() const { return start_status_; }
    Status start() { return start_status_ = host_->start(mode_); }

    host::CallReply call(std::string_view command, std::string_view args_json = "{}", std::string_view window = "main") {
        return host_->call(command, args_json, window);
    }

    template <class T>
    std::shared_ptr<T> state() {
        return host_->state<T>();
    }

private:
    TemporaryHome home_;
    std::unique_ptr<host::testing::TestHost> host_;
    host::testing::LoopMode mode_ = host::testing::LoopMode::OwnThread;
    Status start_status_;
};

}  // namespace delva::test
