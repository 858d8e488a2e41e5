#pragma once

// The application as start-up assembles it (states, setup step, dispatcher) on the
// in-process backend, for rows that measure a command the way the front end calls it: by
// name, with a JSON object of arguments, answered by a worker. HOME points at a temporary
// folder while it lives, so that no command touches the user's own files.
//
//   bench::App app;
//   DELVA_TRY_VOID(bench::load_library(app, library));            // or load it by commands
//   auto answer = app.call("save_project", "{\"path\":" + bench::quoted(path) + "}");
//
// bench::WebApp is the same application on the loopback web backend, for rows that measure
// what the HTTP side adds: its calls go over a socket with the main window's token.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "state/app_state.hpp"
#include "host/testing/test_host.hpp"
#include "host/web/web_host.hpp"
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

// What a call over HTTP gave: its status and the size of its body, which was read to its
// end and dropped (a row's client must not hold what it measures the server for).
struct HttpAnswer {
    int status = 0;
    std::uint64_t body_bytes = 0;
};

class WebApp {
public:
    WebApp();  // the backend listens on a free port of 127.0.0.1 once this returns
    ~WebApp();
    WebApp(const WebApp&) = delete;
    WebApp& operator=(const WebApp&) = delete;

    // POST /ipc/COMMAND on a connection of its own; the error when no answer came.
    Result<HttpAnswer, std::string> call(std::string_view command, std::string_view args_json = "{}");

    AppState& state();

private:
    TemporaryHome home_;
    std::unique_ptr<host::web::WebHost> host_;
    std::thread loop_;
    int port_ = 0;
    std::string token_;
};

// A JSON string literal of `text`, for building arguments.
std::string quoted(std::string_view text);

}  // namespace delva::bench
