#pragma once

// The application as `delva --web` assembles it, listening on a free port of 127.0.0.1, for
// rows that measure what the HTTP side adds: its calls go over a socket with the main
// window's token. Kept out of the other rows' harness, so that their processes do not carry
// the HTTP stack's libraries in what they measure.
//
//   bench::WebApp app;
//   DELVA_TRY_VOID(bench::load_library(app.state(), library));
//   auto answer = app.call("get_properties");   // status and body size

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "bench_app.hpp"
#include "host/web/web_host.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva::bench {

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
    // For rows that talk to the backend over sockets of their own.
    int port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    TemporaryHome home_;
    std::unique_ptr<host::web::WebHost> host_;
    std::thread loop_;
    int port_ = 0;
    std::string token_;
};

}  // namespace delva::bench
