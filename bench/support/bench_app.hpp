#pragma once

// The application as start-up assembles it (states, setup step, dispatcher) on the
// in-process backend, for rows that measure a command the way the front end calls it: by
// name, with a JSON object of arguments, answered by a worker. HOME points at a temporary
// folder while it lives, so that no command touches the user's own files.
//
//   bench::App app;
//   DELVA_TRY_VOID(bench::load_library(app, library));            // or load it by commands
//   auto answer = app.call("save_project", "{\"path\":" + bench::quoted(path) + "}");

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "host/testing/test_host.hpp"
#include "util/result.hpp"

namespace delva::bench {

// HOME set to a fresh temporary folder from construction to destruction, then put back.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    std::filesystem::path home_;
    std::optional<std::string> old_home_;
};

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The answer's compact JSON, or the failure (its JSON, a quoted text for a command's own
    // failure) as the error.
    Result<std::string, std::string> call(std::string_view command, std::string_view args_json = "{}");

    AppState& state();
    host::testing::TestHost& host() { return *host_; }

private:
    TemporaryHome home_;
    std::unique_ptr<host::testing::TestHost> host_;
};

// A JSON string literal of `text`, for building arguments.
std::string quoted(std::string_view text);

}  // namespace delva::bench
